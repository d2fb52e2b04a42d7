// Which data source a scan uses. The library opens the source it expects
// (the "VYR W-10 Scanner", or the OEM edition's) whenever the manager lists
// it, and the manager's default source otherwise. So --source NAME for
// another source makes NAME the default (VYR_TWAIN_DEFAULT) and, when the
// expected scanner is installed too, gives the process a Windows directory
// of its own whose twain_32/ links every source but the expected one.
#pragma once

#include <optional>
#include <string>

class SourceChoice {
public:
    // requested: the product name asked for, empty for the library's own
    // choice. Nothing on failure, with the reason and the exit status.
    static std::optional<SourceChoice> Make(const std::string& requested, const std::string& expectedName,
                                            std::string* error, int* exitCode);

    SourceChoice(SourceChoice&& other) noexcept;
    SourceChoice& operator=(SourceChoice&&) = delete;
    SourceChoice(const SourceChoice&) = delete;
    ~SourceChoice();

    // The source that the library will open.
    const std::string& name() const { return m_name; }
    // It is the expected scanner, which gets the full negotiation.
    bool expected() const { return m_expected; }
    // It is a device of the SANE bridge, which takes settings for the run.
    bool sane() const { return m_sane; }
    // The Windows directory made for this choice, empty when there is none.
    const std::string& privateWindir() const { return m_privateWindir; }

private:
    SourceChoice() = default;

    std::string m_name;
    bool m_expected = false;
    bool m_sane = false;
    std::string m_privateWindir;  // removed with the choice
};
