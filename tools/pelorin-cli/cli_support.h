// What the commands of pelorin-cli share: loading as the previewer does,
// with the boxes it would show written to standard error instead.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "viewer/io/load_page.h"

class CliHost : public LoadPageHost {
public:
    void RaiseErrorDialog() override;
    void Refused(const std::string& text, const std::string& reason) override;
    // What the refusal of the last load said: its reason, else its text.
    std::string refusal;
    // The boxes of a load that succeeded (the rows-missing warning), one
    // line each; they also went to standard error.
    std::vector<std::string> warnings;
};

// The exit statuses, as --help documents them.
inline constexpr int kExitLoad = 1;       // the file was not loaded
inline constexpr int kExitUsage = 2;      // wrong usage
inline constexpr int kExitOutput = 3;     // the picture or the page could not be written
inline constexpr int kExitOperation = 4;  // an editing operation could not be done

// One argument of a command: an option with its value, or an operand.
struct CliArg {
    std::string name;  // "--zoom", or the operand itself
    std::optional<std::string> value;
    bool operand = false;
};

// A command's arguments in their order: "--name=value" and "--name value"
// for the options in valued, the flags alone, "--" ends the options ("-"
// is an operand). Empty, or a message that names the argument at fault.
std::string SplitArgs(const std::vector<const char*>& args, const std::vector<std::string_view>& valued,
                      const std::vector<std::string_view>& flags, std::vector<CliArg>& out);

// A text of the current resource module, without trailing line ends.
std::string CliText(UINT id);

// The boxes shown since the last call, one line each after "pelorin-cli: path: ";
// their texts come back.
std::vector<std::string> ReportBoxes(const char* path);

// LoadPage; a refusal is reported as "pelorin-cli: FILE: why" (the reason
// the box gives after its text, else the text), and so is a warning of a
// load that succeeded (kept in host.warnings).
bool Load(const char* path, CliHost& host, PageImage& page, ViewState& view);

// InspectPage; a refusal is reported.
bool Inspect(const char* path, CliHost& host, PageImage& page, ViewState& view);
