// pelorin-cli edit: the previewer's editing operations in the order given,
// then the page saved as Save As would (format, extension rule, boxes).
#pragma once

#include <vector>

// args: FILE -o OUT [--to FORMAT] [OPERATION...]. The exit status.
int Edit(const std::vector<const char*>& args);
