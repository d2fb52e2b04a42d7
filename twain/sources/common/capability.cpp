#include "twain/sources/common/capability.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>

#include "platform/base/memory.h"

namespace vyrds {

namespace {

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
}

// The range an item type can hold, in the natural form.
struct Limits {
    std::int64_t lo;
    std::int64_t hi;
};

Limits LimitsOf(TW_UINT16 itemType) {
    switch (itemType) {
        case TWTY_INT8:
            return {-128, 127};
        case TWTY_UINT8:
            return {0, 255};
        case TWTY_INT16:
            return {-32768, 32767};
        case TWTY_UINT16:
            return {0, 65535};
        case TWTY_BOOL:
            return {0, 1};
        // CapValue is 32 bits: larger unsigned values are out of every range we keep.
        case TWTY_UINT32:
            return {0, std::numeric_limits<CapValue>::max()};
        default:
            return {std::numeric_limits<CapValue>::min(), std::numeric_limits<CapValue>::max()};
    }
}

// The integer an integer item carries; only the bits of its type count.
std::optional<std::int64_t> IntegerItem(TW_UINT16 itemType, TW_UINT32 word) {
    switch (itemType) {
        case TWTY_INT8:
            return static_cast<std::int8_t>(word & 0xFF);
        case TWTY_UINT8:
            return word & 0xFF;
        case TWTY_INT16:
            return static_cast<std::int16_t>(word & 0xFFFF);
        case TWTY_UINT16:
            return word & 0xFFFF;
        case TWTY_BOOL:
            return (word & 0xFFFF) != 0 ? 1 : 0;
        case TWTY_INT32:
            return static_cast<std::int32_t>(word);
        case TWTY_UINT32:
            return word;
        default:
            return std::nullopt;
    }
}

void PutItem(TW_UINT8* at, std::size_t size, TW_UINT32 word) {
    if (size == 1) {
        const auto b = static_cast<TW_UINT8>(word);
        std::memcpy(at, &b, 1);
    } else if (size == 2) {
        const auto h = static_cast<TW_UINT16>(word);
        std::memcpy(at, &h, 2);
    } else {
        std::memcpy(at, &word, 4);
    }
}

// A zero-filled movable block holding `bytes`, locked while fill runs.
template <typename Fill>
HGLOBAL MakeBlock(std::size_t bytes, Fill fill) {
    HGLOBAL h = GlobalAlloc(GHND, bytes);
    if (h == nullptr) return nullptr;
    auto* p = static_cast<TW_UINT8*>(GlobalLock(h));
    if (p == nullptr) {
        GlobalFree(h);
        return nullptr;
    }
    fill(p);
    GlobalUnlock(h);
    return h;
}

}  // namespace

bool CapabilityDef::Accepts(CapValue v) const {
    if (std::find(items.begin(), items.end(), v) != items.end()) return true;
    if (!range) return false;
    if (v < range->min || v > range->max) return false;
    const std::int64_t offset = static_cast<std::int64_t>(v) - range->min;
    return range->step <= 0 || offset % range->step == 0;
}

CapabilityDef OneValueBool(TW_UINT16 cap, std::string name, bool powerOn) {
    return OneValueList(cap, std::move(name), TWTY_BOOL, {0, 1}, powerOn ? 1 : 0);
}

CapabilityDef OneValueRange(TW_UINT16 cap, std::string name, TW_UINT16 itemType, CapRange range, CapValue powerOn) {
    CapabilityDef def{cap, std::move(name), TWON_ONEVALUE, itemType, {}, range, powerOn};
    return def;
}

CapabilityDef OneValueList(TW_UINT16 cap, std::string name, TW_UINT16 itemType, std::vector<CapValue> items,
                           CapValue powerOn) {
    return CapabilityDef{cap, std::move(name), TWON_ONEVALUE, itemType, std::move(items), std::nullopt, powerOn};
}

CapabilityDef Enumeration(TW_UINT16 cap, std::string name, TW_UINT16 itemType, std::vector<CapValue> items,
                          CapValue powerOn) {
    return CapabilityDef{cap, std::move(name), TWON_ENUMERATION, itemType, std::move(items), std::nullopt, powerOn};
}

CapabilityDef RangeOf(TW_UINT16 cap, std::string name, TW_UINT16 itemType, CapRange range, CapValue powerOn) {
    return CapabilityDef{cap, std::move(name), TWON_RANGE, itemType, {}, range, powerOn};
}

TW_UINT32 ValueToWord(TW_UINT16 itemType, CapValue v) {
    if (itemType == TWTY_FIX32) {
        return Fix32ToWord(TW_FIX32{static_cast<TW_INT16>(v >> 16), static_cast<TW_UINT16>(v & 0xFFFF)});
    }
    return static_cast<TW_UINT32>(v);
}

CapValue WordToValue(TW_UINT16 itemType, TW_UINT32 word) {
    if (itemType == TWTY_FIX32) {
        const TW_FIX32 f = WordToFix32(word);
        return static_cast<CapValue>(f.Whole) * 65536 + f.Frac;
    }
    const auto n = IntegerItem(itemType, word);
    return n ? static_cast<CapValue>(*n) : static_cast<CapValue>(word);
}

std::optional<CapValue> ConvertItem(const CapabilityDef& def, TW_UINT16 itemType, TW_UINT32 word) {
    if (def.itemType == TWTY_FIX32) {
        if (itemType == TWTY_FIX32) return WordToValue(TWTY_FIX32, word);
        const auto n = IntegerItem(itemType, word);
        if (!n || *n < -32768 || *n > 32767) return std::nullopt;
        return Fix(static_cast<int>(*n));
    }
    std::optional<std::int64_t> n;
    if (itemType == TWTY_FIX32) {
        const TW_FIX32 f = WordToFix32(word);
        if (f.Frac != 0) return std::nullopt;
        n = f.Whole;
    } else {
        n = IntegerItem(itemType, word);
    }
    if (!n) return std::nullopt;
    if (def.itemType == TWTY_BOOL) return *n != 0 ? 1 : 0;
    const Limits limits = LimitsOf(def.itemType);
    if (*n < limits.lo || *n > limits.hi) return std::nullopt;
    return static_cast<CapValue>(*n);
}

std::optional<CapValue> ParseValueText(const CapabilityDef& def, std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    std::int64_t whole = 0;
    std::size_t i = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        whole = whole * 10 + (text[i] - '0');
        if (whole > 0x7FFFFFFF) return std::nullopt;
    }
    if (i == 0) return std::nullopt;
    std::int64_t frac = 0;  // in 1/65536
    if (i < text.size() && text[i] == '.' && def.itemType == TWTY_FIX32) {
        std::int64_t num = 0;
        std::int64_t den = 1;
        for (++i; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
            if (den < 1000000000) {
                num = num * 10 + (text[i] - '0');
                den *= 10;
            }
        }
        frac = (num * 65536 * 2 + den) / (2 * den);  // nearest
    }
    if (i != text.size()) return std::nullopt;
    if (def.itemType == TWTY_FIX32) {
        const std::int64_t v = (whole * 65536 + frac) * (negative ? -1 : 1);
        if (v < std::numeric_limits<CapValue>::min() || v > std::numeric_limits<CapValue>::max()) return std::nullopt;
        return static_cast<CapValue>(v);
    }
    const std::int64_t n = negative ? -whole : whole;
    if (def.itemType == TWTY_BOOL) return n != 0 ? 1 : 0;
    const Limits limits = LimitsOf(def.itemType);
    if (n < limits.lo || n > limits.hi) return std::nullopt;
    return static_cast<CapValue>(n);
}

void CapabilityStore::Clear() {
    m_defs.clear();
    m_current.clear();
}

void CapabilityStore::Define(CapabilityDef def) {
    for (std::size_t i = 0; i < m_defs.size(); ++i) {
        if (m_defs[i].cap == def.cap) {
            m_current[i] = def.powerOn;
            m_defs[i] = std::move(def);
            return;
        }
    }
    m_current.push_back(def.powerOn);
    m_defs.push_back(std::move(def));
}

void CapabilityStore::DefineSupportedCaps() {
    CapabilityDef def{CAP_SUPPORTEDCAPS, "CAP_SUPPORTEDCAPS", TWON_ARRAY, TWTY_UINT16, {}, std::nullopt, 0, true};
    for (const CapabilityDef& d : m_defs)
        if (d.cap != CAP_SUPPORTEDCAPS) def.items.push_back(d.cap);
    def.items.push_back(CAP_SUPPORTEDCAPS);
    Define(std::move(def));
}

const CapabilityDef* CapabilityStore::Find(TW_UINT16 cap) const {
    for (const CapabilityDef& d : m_defs)
        if (d.cap == cap) return &d;
    return nullptr;
}

const CapabilityDef* CapabilityStore::FindByName(std::string_view name) const {
    for (const CapabilityDef& d : m_defs)
        if (SameNameIgnoringCase(d.name, name)) return &d;
    return nullptr;
}

CapValue CapabilityStore::Current(TW_UINT16 cap) const {
    for (std::size_t i = 0; i < m_defs.size(); ++i)
        if (m_defs[i].cap == cap) return m_current[i];
    return 0;
}

void CapabilityStore::SetCurrent(TW_UINT16 cap, CapValue v) {
    for (std::size_t i = 0; i < m_defs.size(); ++i)
        if (m_defs[i].cap == cap) m_current[i] = v;
}

void CapabilityStore::Reset(TW_UINT16 cap) {
    for (std::size_t i = 0; i < m_defs.size(); ++i)
        if (m_defs[i].cap == cap) m_current[i] = m_defs[i].powerOn;
}

HGLOBAL CapabilityStore::BuildContainer(const CapabilityDef& def, CapValue current) const {
    const TW_UINT16 type = def.itemType;
    switch (def.conType) {
        case TWON_ONEVALUE:
            return MakeBlock(sizeof(TW_ONEVALUE), [&](TW_UINT8* p) {
                TW_ONEVALUE one{type, ValueToWord(type, current)};
                std::memcpy(p, &one, sizeof one);
            });
        case TWON_RANGE:
            return MakeBlock(sizeof(TW_RANGE), [&](TW_UINT8* p) {
                const CapRange r = def.range.value_or(CapRange{current, current, 1});
                TW_RANGE range{type,
                               ValueToWord(type, r.min),
                               ValueToWord(type, r.max),
                               ValueToWord(type, r.step),
                               ValueToWord(type, def.powerOn),
                               ValueToWord(type, current)};
                std::memcpy(p, &range, sizeof range);
            });
        case TWON_ENUMERATION:
        case TWON_ARRAY: {
            const std::size_t itemSize = TwainItemSize(type);
            const std::size_t head =
                def.conType == TWON_ENUMERATION ? offsetof(TW_ENUMERATION, ItemList) : offsetof(TW_ARRAY, ItemList);
            return MakeBlock(head + itemSize * def.items.size(), [&](TW_UINT8* p) {
                const auto count = static_cast<TW_UINT32>(def.items.size());
                const auto indexOf = [&](CapValue v) {
                    const auto it = std::find(def.items.begin(), def.items.end(), v);
                    return static_cast<TW_UINT32>(it == def.items.end() ? 0 : it - def.items.begin());
                };
                if (def.conType == TWON_ENUMERATION) {
                    TW_ENUMERATION e{};
                    e.ItemType = type;
                    e.NumItems = count;
                    e.CurrentIndex = indexOf(current);
                    e.DefaultIndex = indexOf(def.powerOn);
                    std::memcpy(p, &e, head);
                } else {
                    TW_ARRAY a{};
                    a.ItemType = type;
                    a.NumItems = count;
                    std::memcpy(p, &a, head);
                }
                for (std::size_t i = 0; i < def.items.size(); ++i)
                    PutItem(p + head + i * itemSize, itemSize, ValueToWord(type, def.items[i]));
            });
        }
        default:
            return nullptr;
    }
}

std::optional<TW_ONEVALUE> ReadOneValue(TW_HANDLE container) {
    if (container == nullptr || GlobalSize(container) < sizeof(TW_ONEVALUE)) return std::nullopt;
    const void* p = GlobalLock(container);
    if (p == nullptr) return std::nullopt;
    TW_ONEVALUE one{};
    std::memcpy(&one, p, sizeof one);
    GlobalUnlock(container);
    return one;
}

}  // namespace vyrds
