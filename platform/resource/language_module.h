// Which language resource module an application directory uses: the
// directory's Pref.ini gives the language code ([LANGUAGE] Language,
// default "en") and the OEM word ([OEM] OEM, where "VYR" counts as none).
// Code "en" is "<OEM>Tollang.dll", any other "<OEM>Tollang<code>.dll",
// the code exactly as written. Shared by the scanning library and the
// previewer.
#pragma once

#include <string>

#include "platform/base/win_types.h"

std::string LanguageCodeOf(const char* dir);
std::string OemWordOf(const char* dir);

// The module's path in dir; empty when a setting would lead out of dir.
std::string LanguageModulePath(const char* dir);

// LoadResourceModule of that path; null when it is missing or refused.
HINSTANCE LoadLanguageModule(const char* dir);

// The folder of the installed modules: share/vyr beside the running
// program's bin folder (in a build tree the build's share/vyr). Empty when
// the program's path cannot be read.
std::string InstalledLanguageModuleDir();
