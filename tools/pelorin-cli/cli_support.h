// What the commands of pelorin-cli share: loading as the previewer does,
// with the boxes it would show written to standard error instead.
#pragma once

#include <string>

#include "viewer/io/load_page.h"

class CliHost : public LoadPageHost {
public:
    void RaiseErrorDialog() override;
};

// A text of the current resource module, without trailing line ends.
std::string CliText(UINT id);

// The boxes shown since the last call, one line each after "pelorin-cli: path: ".
void ReportBoxes(const char* path);

// LoadPage; a refusal is reported.
bool Load(const char* path, CliHost& host, PageImage& page, ViewState& view);

// InspectPage; a refusal is reported.
bool Inspect(const char* path, CliHost& host, PageImage& page, ViewState& view);
