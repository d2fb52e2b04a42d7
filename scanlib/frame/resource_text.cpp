#include "scanlib/frame/resource_text.h"

#include "platform/resource/resource.h"

std::string LoadResourceText(UINT id) {
    char buf[1024];
    return LoadString(GetCurrentResourceModule(), id, buf, sizeof buf) > 0 ? std::string(buf) : std::string();
}
