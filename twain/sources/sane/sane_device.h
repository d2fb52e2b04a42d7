// The SANE side of the bridge: the library's start and end, the devices it
// sees, the product name each one gets as a TWAIN source, and one open
// device with its options by name. Nothing here knows TWAIN.
#pragma once

#include <sane/sane.h>
#include <sane/saneopts.h>

#include <optional>
#include <string>
#include <vector>

namespace vyrsane {

struct DeviceInfo {
    std::string name;  // SANE's device name ("test:0")
    std::string vendor;
    std::string model;
    std::string type;
};

// The TWAIN product name of a device (at most 32 characters): vendor and
// model, then the device name in parentheses, which keeps two devices of
// one model apart; vendor and model are cut first when it is too long.
std::string ProductNameOf(const DeviceInfo& device);

// SANE, started once per process and kept until its end: an instance is
// Ok() when SANE runs.
class SaneLibrary {
public:
    SaneLibrary();
    ~SaneLibrary();
    SaneLibrary(const SaneLibrary&) = delete;
    SaneLibrary& operator=(const SaneLibrary&) = delete;
    bool Ok() const { return m_ok; }
    int VersionCode() const { return m_version; }

    // The devices SANE finds: those on this machine, and with network also
    // those its network backends discover (which can take seconds). Empty
    // after an error.
    std::vector<DeviceInfo> Devices(bool network) const;

private:
    bool m_ok = false;
    int m_version = 0;
};

// A numeric option's constraint in SANE_Word units (int, or fixed 16.16).
struct NumericConstraint {
    bool fixed = false;
    std::optional<SANE_Range> range;
    std::vector<SANE_Word> list;  // a word list, when the option has one
};

class Device {
public:
    Device() = default;
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // status: sane_open's answer, when wanted.
    bool Open(const std::string& name, std::string& error, SANE_Status* status = nullptr);
    void Close();
    bool IsOpen() const { return m_handle != nullptr; }
    SANE_Handle Handle() const { return m_handle; }

    // Options by their SANE name; -1 when the device has none that is active.
    int Find(const char* name) const;
    // The option by its name, active or not; -1 when the device has none.
    int FindAny(const char* name) const;
    // Option 0 counts the options, itself included; 0 when it cannot be read.
    int Count() const;
    const SANE_Option_Descriptor* DescriptorAt(int index) const { return Descriptor(index); }
    // The value of an option as its words (every element of a vector), or
    // its text; nothing when the device does not answer.
    std::optional<std::vector<SANE_Word>> WordsAt(int index) const;
    std::optional<std::string> TextAt(int index) const;
    bool Has(const char* name) const { return Find(name) >= 0; }
    std::optional<NumericConstraint> Numeric(const char* name) const;
    std::vector<std::string> StringList(const char* name) const;

    std::optional<SANE_Word> GetWord(const char* name) const;
    std::optional<std::string> GetString(const char* name) const;
    // Sets the value (the device may round it); false with a reason.
    bool SetWord(const char* name, SANE_Word value, std::string& error);
    bool SetString(const char* name, const std::string& value, std::string& error);
    // A value written as text in a settings file: a number for numeric
    // options (millimetres or dpi as the option counts), yes/no for
    // booleans, the text for strings. A value outside the option's range,
    // word list or string list is refused; one within its range but between
    // its steps goes to the device, which rounds it.
    bool SetFromText(const std::string& name, const std::string& text, std::string& error);
    // Whether the numeric option takes value (in its own unit) by its
    // constraint; false with the reason.
    bool Takes(const char* name, double value, std::string& error) const;

private:
    const SANE_Option_Descriptor* Descriptor(int index) const;

    SANE_Handle m_handle = nullptr;
};

}  // namespace vyrsane
