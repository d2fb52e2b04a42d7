// Shared body of the fuzz targets that go through LoadPage: the message
// boxes kept quiet, and whatever loaded checked and given its first
// reduced render.
#pragma once

#include "platform/win/message_box.h"
#include "viewer/io/load_page.h"

namespace fuzz_viewer {

inline void QuietMessageBoxes() {
    static const bool quiet = [] {
        SetHeadlessMessageBoxEcho(false);
        return true;
    }();
    (void)quiet;
}

// After a load that returned loaded: the page must be whole, and it is
// rendered once as the previewer would show it first.
inline void RenderLoaded(bool loaded, LoadPageHost& host, PageImage& page, ViewState& view) {
    if (loaded) {
        if (page.width <= 0 || page.height <= 0 || page.bits == nullptr) __builtin_trap();
        view.viewWidth = view.scaledWidth;
        view.viewHeight = view.scaledHeight;
        ResetView(page, view, host);
    }
    TakeShownMessageBoxes();
}

}  // namespace fuzz_viewer
