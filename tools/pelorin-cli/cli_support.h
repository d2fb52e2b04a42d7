// What the commands of pelorin-cli share: loading as the previewer does,
// with the boxes it would show written to standard error instead.
#pragma once

#include <string>
#include <vector>

#include "viewer/io/load_page.h"

class CliHost : public LoadPageHost {
public:
    void RaiseErrorDialog() override;
    // The boxes of a load that succeeded (the rows-missing warning), one
    // line each; they also went to standard error.
    std::vector<std::string> warnings;
};

// A text of the current resource module, without trailing line ends.
std::string CliText(UINT id);

// The boxes shown since the last call, one line each after "pelorin-cli: path: ";
// their texts come back.
std::vector<std::string> ReportBoxes(const char* path);

// LoadPage; a refusal is reported, and so is a warning of a load that
// succeeded (kept in host.warnings).
bool Load(const char* path, CliHost& host, PageImage& page, ViewState& view);

// InspectPage; a refusal is reported.
bool Inspect(const char* path, CliHost& host, PageImage& page, ViewState& view);
