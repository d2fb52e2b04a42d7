// The language resource module: a UTF-8 text file (named Tollang.dll and the
// like, by the system's rule) that holds every user text, menu, accelerator
// table, dialog template, icon and bitmap of the scanning library and the
// previewer, by numeric identifier. The format is described in
// resources/README.md. This room loads and checks such a file, keeps the
// process's current module, and answers the lookups; the window-system
// backends build real menus, dialogs and images from what it returns.
// It calls nothing above platform/base.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/base/win_types.h"
#include "platform/resource/resource_types.h"

// Reads and checks the file at path (at most 4 MiB of UTF-8 text). Returns
// null on failure, also for a module without any resource;
// GetLastResourceError() then tells why.
HINSTANCE LoadResourceModule(const char* path);

// The same for text in memory; nameForErrors stands for the path in messages.
HINSTANCE ParseResourceModule(std::string_view text, std::string_view nameForErrors);

// "path:line: message" for the last failure of this thread ("path: message"
// when the failure is not at a line). Success leaves it unchanged.
std::string GetLastResourceError();

// Frees a module returned by the two loaders. Returns 0 for null or for a
// handle that is not a live module. A freed module stops being current.
BOOL FreeResourceModule(HINSTANCE module);

// The process's current resource module (the class library's resource
// handle); null until one is set. Safe from any thread.
HINSTANCE GetCurrentResourceModule();
void SetCurrentResourceModule(HINSTANCE module);

// Copies string id into buffer with Win32 semantics: at most bufferSize - 1
// bytes and a terminating NUL, never half of a UTF-8 character. Returns the
// bytes copied, 0 when the module is null, the string is missing or
// bufferSize <= 0 (a missing string still leaves an empty buffer).
int LoadString(HINSTANCE module, UINT id, char* buffer, int bufferSize);

std::optional<std::string> FindString(HINSTANCE module, UINT id);

// Lookups by identifier. The results point into the module and live as long
// as it does; null when the module is null or has no such resource.
const Menu* FindMenu(HINSTANCE module, UINT id);
const AcceleratorTable* FindAccelerators(HINSTANCE module, UINT id);
const DialogTemplate* FindDialog(HINSTANCE module, UINT id);
const ImageResource* FindIcon(HINSTANCE module, UINT id);
const ImageResource* FindBitmap(HINSTANCE module, UINT id);
