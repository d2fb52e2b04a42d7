// The contents of one loaded language resource module. Private to this room;
// callers hold it only as an HINSTANCE.
#pragma once

#include <map>
#include <string>

#include "platform/resource/resource_types.h"

struct ResourceModule {
    std::map<UINT, std::string> strings;
    std::map<UINT, Menu> menus;
    std::map<UINT, AcceleratorTable> accelerators;
    std::map<UINT, DialogTemplate> dialogs;
    std::map<UINT, ImageResource> icons;
    std::map<UINT, ImageResource> bitmaps;
};
