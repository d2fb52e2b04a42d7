// The host's application directory: where Pref.ini, makeshift.ini and the
// language resource modules are found.
#pragma once

#include <string>

// ~/.config/vyr (XDG_CONFIG_HOME/vyr when that is set).
std::string DefaultAppDir();

// Creates dir when it does not exist and links the installed resource modules
// into it when it has none of its own. Returns an error text, empty on success.
std::string PrepareAppDir(const std::string& dir);

// Folder of the installed resource modules (share/vyr beside the program).
std::string InstalledResourceDir();
