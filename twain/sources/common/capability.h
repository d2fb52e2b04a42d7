// Capabilities of a data source: what each one accepts, its power-on and
// current value, and the TWAIN containers that carry it to the application
// and back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "twain/twain_protocol.h"

namespace vyrds {

// A value in its natural form: the integer for the integer item types, and
// Whole * 65536 + Frac for TWTY_FIX32 (so that ranges and steps of real
// values are integer arithmetic).
using CapValue = std::int32_t;

constexpr CapValue Fix(int whole) { return static_cast<CapValue>(whole * 65536); }
constexpr int FixWhole(CapValue v) { return static_cast<int>(v >> 16); }

struct CapRange {
    CapValue min;
    CapValue max;
    CapValue step;
};

struct CapabilityDef {
    TW_UINT16 cap = 0;
    std::string name;
    TW_UINT16 conType = TWON_ONEVALUE;  // the container every get answers with
    TW_UINT16 itemType = TWTY_UINT16;
    std::vector<CapValue> items;  // the enumeration's items, or allowed single values
    std::optional<CapRange> range;
    CapValue powerOn = 0;
    bool readOnly = false;

    bool Accepts(CapValue v) const;
};

// Builders for the usual shapes.
CapabilityDef OneValueBool(TW_UINT16 cap, std::string name, bool powerOn);
CapabilityDef OneValueRange(TW_UINT16 cap, std::string name, TW_UINT16 itemType, CapRange range, CapValue powerOn);
CapabilityDef OneValueList(TW_UINT16 cap, std::string name, TW_UINT16 itemType, std::vector<CapValue> items,
                           CapValue powerOn);
CapabilityDef Enumeration(TW_UINT16 cap, std::string name, TW_UINT16 itemType, std::vector<CapValue> items,
                          CapValue powerOn);
CapabilityDef RangeOf(TW_UINT16 cap, std::string name, TW_UINT16 itemType, CapRange range, CapValue powerOn);

// The 32-bit word of a container item for a value, and back.
TW_UINT32 ValueToWord(TW_UINT16 itemType, CapValue v);
CapValue WordToValue(TW_UINT16 itemType, TW_UINT32 word);

// The value an application's one-value item stands for in the capability's
// own item type. Any integer item type is taken, and TWTY_FIX32 as well
// (a real capability takes integers as whole numbers; an integer one takes a
// FIX32 without fraction). Nothing for other item types or a value that the
// capability's item type cannot hold.
std::optional<CapValue> ConvertItem(const CapabilityDef& def, TW_UINT16 itemType, TW_UINT32 word);

// Parses a value written as text (a panel file): decimal integers, FIX32 as
// a decimal fraction. Nothing when the text is not a number of that kind.
std::optional<CapValue> ParseValueText(const CapabilityDef& def, std::string_view text);

class CapabilityStore {
public:
    void Clear();
    // A later definition of the same capability replaces the earlier one.
    void Define(CapabilityDef def);
    // Defines CAP_SUPPORTEDCAPS as the array of everything defined so far
    // (itself included).
    void DefineSupportedCaps();

    const CapabilityDef* Find(TW_UINT16 cap) const;
    // Case-insensitive, for configuration files.
    const CapabilityDef* FindByName(std::string_view name) const;
    const std::vector<CapabilityDef>& All() const { return m_defs; }

    CapValue Current(TW_UINT16 cap) const;
    void SetCurrent(TW_UINT16 cap, CapValue v);
    void Reset(TW_UINT16 cap);

    // A new container of the capability's type with `current` as its
    // current value; null when there is no memory. The caller owns it.
    HGLOBAL BuildContainer(const CapabilityDef& def, CapValue current) const;

private:
    std::vector<CapabilityDef> m_defs;
    std::vector<CapValue> m_current;
};

// Reads the one-value container an application built; nothing when the
// handle is not a live block large enough for one.
std::optional<TW_ONEVALUE> ReadOneValue(TW_HANDLE container);

}  // namespace vyrds
