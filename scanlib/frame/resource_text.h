// Texts of the language resource module that is current for the process.
#pragma once

#include <string>

#include "platform/base/win_types.h"

// The string id, up to 1024 bytes; empty when the module lacks it.
std::string LoadResourceText(UINT id);
