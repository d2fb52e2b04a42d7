#include "twain/sources/sane/sane_device.h"

#include <dlfcn.h>
#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace vyrsane {

namespace {

constexpr std::size_t kProductNameMax = 32;
// Bounds on what a device says of its options.
constexpr int kMaxOptions = 4096;
constexpr int kMaxOptionBytes = 1 << 20;

std::mutex g_libraryLock;
bool g_libraryStarted = false;
int g_libraryVersion = 0;

std::string Text(SANE_String_Const s) { return s != nullptr ? std::string(s) : std::string(); }

std::string Status(const char* what, SANE_Status status) { return std::string(what) + ": " + sane_strstatus(status); }

std::string Number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

}  // namespace

std::string ProductNameOf(const DeviceInfo& device) {
    std::string label = device.vendor;
    if (!device.model.empty()) label += (label.empty() ? "" : " ") + device.model;
    const std::string suffix = "(" + device.name + ")";
    if (suffix.size() >= kProductNameMax) return device.name.substr(device.name.size() - kProductNameMax);
    const std::size_t room = kProductNameMax - suffix.size();
    if (label.empty() || room < 2) return suffix;
    if (label.size() + 1 > room) label.resize(room - 1);
    while (!label.empty() && label.back() == ' ') label.pop_back();
    return label + " " + suffix;
}

SaneLibrary::SaneLibrary() {
    const std::lock_guard<std::mutex> lock(g_libraryLock);
    if (!g_libraryStarted) {
        // SANE's backends keep state for the life of the process (and
        // probing the devices again is slow): SANE starts once, and this
        // module and libsane stay loaded when the manager unloads the
        // module. sane_exit is left to the process's end, because some
        // backends lose memory when they are unloaded.
        Dl_info self{};
        if (::dladdr(reinterpret_cast<void*>(&ProductNameOf), &self) == 0 || self.dli_fname == nullptr ||
            ::dlopen(self.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) == nullptr ||
            ::dlopen("libsane.so.1", RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) == nullptr)
            return;
        SANE_Int version = 0;
        if (sane_init(&version, nullptr) != SANE_STATUS_GOOD) return;
        g_libraryVersion = version;
        g_libraryStarted = true;
    }
    m_ok = true;
    m_version = g_libraryVersion;
}

SaneLibrary::~SaneLibrary() = default;

std::vector<DeviceInfo> SaneLibrary::Devices(bool network) const {
    std::vector<DeviceInfo> out;
    if (!m_ok) return out;
    const SANE_Device** list = nullptr;
    if (sane_get_devices(&list, network ? SANE_FALSE : SANE_TRUE) != SANE_STATUS_GOOD || list == nullptr) return out;
    for (const SANE_Device** d = list; *d != nullptr; ++d)
        out.push_back({Text((*d)->name), Text((*d)->vendor), Text((*d)->model), Text((*d)->type)});
    return out;
}

Device::~Device() { Close(); }

bool Device::Open(const std::string& name, std::string& error, SANE_Status* answer) {
    Close();
    const SANE_Status status = sane_open(name.c_str(), &m_handle);
    if (answer != nullptr) *answer = status;
    if (status != SANE_STATUS_GOOD) {
        m_handle = nullptr;
        error = Status(("cannot open " + name).c_str(), status);
        return false;
    }
    return true;
}

void Device::Close() {
    if (m_handle == nullptr) return;
    sane_cancel(m_handle);
    sane_close(m_handle);
    m_handle = nullptr;
}

const SANE_Option_Descriptor* Device::Descriptor(int index) const {
    return m_handle != nullptr && index >= 0 ? sane_get_option_descriptor(m_handle, index) : nullptr;
}

int Device::Count() const {
    SANE_Int count = 0;
    if (m_handle == nullptr ||
        sane_control_option(m_handle, 0, SANE_ACTION_GET_VALUE, &count, nullptr) != SANE_STATUS_GOOD)
        return 0;
    // A device is not trusted to keep the count small.
    return std::clamp<SANE_Int>(count, 0, kMaxOptions);
}

int Device::FindAny(const char* name) const {
    const int count = Count();
    for (int i = 1; i < count; ++i) {
        const SANE_Option_Descriptor* d = Descriptor(i);
        if (d != nullptr && d->name != nullptr && std::strcmp(d->name, name) == 0) return i;
    }
    return -1;
}

int Device::Find(const char* name) const {
    const int index = FindAny(name);
    const SANE_Option_Descriptor* d = Descriptor(index);
    return d != nullptr && SANE_OPTION_IS_ACTIVE(d->cap) ? index : -1;
}

std::optional<std::vector<SANE_Word>> Device::WordsAt(int index) const {
    const SANE_Option_Descriptor* d = Descriptor(index);
    if (d == nullptr || d->type == SANE_TYPE_STRING || d->type == SANE_TYPE_BUTTON || d->type == SANE_TYPE_GROUP ||
        d->size < int{sizeof(SANE_Word)} || d->size > kMaxOptionBytes)
        return std::nullopt;
    // One word more than the size: a backend that writes a whole word past
    // an odd size stays inside.
    std::vector<SANE_Word> words(static_cast<std::size_t>(d->size) / sizeof(SANE_Word) + 1);
    if (sane_control_option(m_handle, index, SANE_ACTION_GET_VALUE, words.data(), nullptr) != SANE_STATUS_GOOD)
        return std::nullopt;
    words.pop_back();
    return words;
}

std::optional<std::string> Device::TextAt(int index) const {
    const SANE_Option_Descriptor* d = Descriptor(index);
    if (d == nullptr || d->type != SANE_TYPE_STRING || d->size <= 0 || d->size > kMaxOptionBytes) return std::nullopt;
    std::vector<char> text(static_cast<std::size_t>(d->size) + 1, '\0');
    if (sane_control_option(m_handle, index, SANE_ACTION_GET_VALUE, text.data(), nullptr) != SANE_STATUS_GOOD)
        return std::nullopt;
    return std::string(text.data(), ::strnlen(text.data(), text.size()));
}

std::optional<NumericConstraint> Device::Numeric(const char* name) const {
    const SANE_Option_Descriptor* d = Descriptor(Find(name));
    if (d == nullptr || (d->type != SANE_TYPE_INT && d->type != SANE_TYPE_FIXED) || d->size < int{sizeof(SANE_Word)})
        return std::nullopt;
    NumericConstraint c;
    c.fixed = d->type == SANE_TYPE_FIXED;
    if (d->constraint_type == SANE_CONSTRAINT_RANGE && d->constraint.range != nullptr) {
        c.range = *d->constraint.range;
    } else if (d->constraint_type == SANE_CONSTRAINT_WORD_LIST && d->constraint.word_list != nullptr) {
        // The first word is the count; a device is not trusted to keep it small.
        const SANE_Int n = std::clamp<SANE_Int>(d->constraint.word_list[0], 0, 4096);
        c.list.assign(d->constraint.word_list + 1, d->constraint.word_list + 1 + n);
    }
    return c;
}

std::vector<std::string> Device::StringList(const char* name) const {
    std::vector<std::string> out;
    const SANE_Option_Descriptor* d = Descriptor(Find(name));
    if (d == nullptr || d->type != SANE_TYPE_STRING || d->constraint_type != SANE_CONSTRAINT_STRING_LIST) return out;
    for (SANE_String_Const const* s = d->constraint.string_list; s != nullptr && *s != nullptr && out.size() < 4096;
         ++s)
        out.emplace_back(*s);
    return out;
}

std::optional<SANE_Word> Device::GetWord(const char* name) const {
    const auto words = WordsAt(Find(name));
    if (!words || words->empty()) return std::nullopt;
    // A vector option answers with all its words; the first is the value.
    return words->front();
}

std::optional<std::string> Device::GetString(const char* name) const { return TextAt(Find(name)); }

bool Device::SetWord(const char* name, SANE_Word value, std::string& error) {
    const int index = Find(name);
    const SANE_Option_Descriptor* d = Descriptor(index);
    if (d == nullptr) {
        error = std::string("the device has no option ") + name;
        return false;
    }
    if (!SANE_OPTION_IS_SETTABLE(d->cap) || d->type == SANE_TYPE_STRING || d->size < int{sizeof(SANE_Word)}) {
        error = std::string("option ") + name + " cannot be set to a number";
        return false;
    }
    std::vector<SANE_Word> words(static_cast<std::size_t>(d->size) / sizeof(SANE_Word), value);
    const SANE_Status status = sane_control_option(m_handle, index, SANE_ACTION_SET_VALUE, words.data(), nullptr);
    if (status != SANE_STATUS_GOOD) {
        error = Status((std::string("option ") + name).c_str(), status);
        return false;
    }
    return true;
}

bool Device::SetString(const char* name, const std::string& value, std::string& error) {
    const int index = Find(name);
    const SANE_Option_Descriptor* d = Descriptor(index);
    if (d == nullptr) {
        error = std::string("the device has no option ") + name;
        return false;
    }
    if (!SANE_OPTION_IS_SETTABLE(d->cap) || d->type != SANE_TYPE_STRING || d->size <= 0) {
        error = std::string("option ") + name + " cannot be set to a text";
        return false;
    }
    if (value.size() >= static_cast<std::size_t>(d->size)) {
        error = std::string("option ") + name + ": the value is too long";
        return false;
    }
    std::vector<char> text(static_cast<std::size_t>(d->size), '\0');
    std::memcpy(text.data(), value.data(), value.size());
    const SANE_Status status = sane_control_option(m_handle, index, SANE_ACTION_SET_VALUE, text.data(), nullptr);
    if (status != SANE_STATUS_GOOD) {
        error = Status((std::string("option ") + name).c_str(), status);
        return false;
    }
    return true;
}

bool Device::Takes(const char* name, double v, std::string& error) const {
    const auto c = Numeric(name);
    if (!c) return true;
    const auto number = [&c](SANE_Word w) { return c->fixed ? SANE_UNFIX(w) : static_cast<double>(w); };
    // Half a step of the word's own unit: what the conversion may move.
    const double slack = c->fixed ? 0.5 / 65536 : 0.5;
    if (c->range) {
        const double lo = number(c->range->min), hi = number(c->range->max);
        if (v < lo - slack || v > hi + slack) {
            error =
                std::string("option ") + name + ": " + Number(v) + " is out of range " + Number(lo) + ".." + Number(hi);
            return false;
        }
    } else if (!c->list.empty()) {
        std::string items;
        for (SANE_Word w : c->list) {
            if (std::fabs(number(w) - v) < slack) return true;
            items += (items.empty() ? "" : "|") + Number(number(w));
        }
        error = std::string("option ") + name + ": " + Number(v) + " is not one of " + items;
        return false;
    }
    return true;
}

bool Device::SetFromText(const std::string& name, const std::string& text, std::string& error) {
    const SANE_Option_Descriptor* d = Descriptor(Find(name.c_str()));
    if (d == nullptr) {
        error = FindAny(name.c_str()) >= 0 ? "option " + name + " is inactive (the other settings turn it off)"
                                           : "the device has no option " + name;
        return false;
    }
    switch (d->type) {
        case SANE_TYPE_BOOL: {
            const bool yes = text == "yes" || text == "1" || text == "true" || text == "on";
            const bool no = text == "no" || text == "0" || text == "false" || text == "off";
            if (!yes && !no) {
                error = "option " + name + ": " + text + " is not yes or no";
                return false;
            }
            return SetWord(name.c_str(), yes ? SANE_TRUE : SANE_FALSE, error);
        }
        case SANE_TYPE_INT:
        case SANE_TYPE_FIXED: {
            errno = 0;
            char* end = nullptr;
            const double v = std::strtod(text.c_str(), &end);
            if (text.empty() || end == nullptr || *end != '\0' || errno != 0 || !std::isfinite(v)) {
                error = "option " + name + ": " + text + " is not a number";
                return false;
            }
            // A fixed-point word holds 16 bits of whole number; an integer, 31.
            const double limit = d->type == SANE_TYPE_FIXED ? 32767.0 : 2147483647.0;
            if (std::fabs(v) > limit) {
                error = "option " + name + ": " + text + " is out of range";
                return false;
            }
            if (!Takes(name.c_str(), v, error)) return false;
            const SANE_Word word = d->type == SANE_TYPE_FIXED ? SANE_FIX(v) : static_cast<SANE_Word>(std::lround(v));
            return SetWord(name.c_str(), word, error);
        }
        case SANE_TYPE_STRING: {
            const std::vector<std::string> list = StringList(name.c_str());
            if (list.empty()) return SetString(name.c_str(), text, error);
            // The device's own spelling of the entry.
            for (const std::string& entry : list)
                if (::strcasecmp(entry.c_str(), text.c_str()) == 0) return SetString(name.c_str(), entry, error);
            std::string items;
            for (const std::string& entry : list) items += (items.empty() ? "" : "|") + entry;
            error = "option " + name + ": " + text + " is not one of " + items;
            return false;
        }
        default:
            error = "option " + name + " takes no value";
            return false;
    }
}

}  // namespace vyrsane
