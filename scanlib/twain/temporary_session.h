// A temporary session: opens the manager and the source when they are not
// open, does one piece of work, and closes again what it opened.
#pragma once

#include "scanlib/frame/vyrtw.h"

template <typename Work>
int CVyrTw::InTemporarySession(HWND hwnd, int managerFailure, int sourceFailure, Work work) {
    const bool openedManager = bDSMOpen == 0;
    if (openedManager) {
        SourceID.Id = 0;
        SourceID.ProductName[0] = '\0';
        AppID.Id = 0;
        if (!TWOpenDSM(hwnd)) return managerFailure;
    }
    const bool openedSource = bDSOpen == 0;
    if (openedSource && !TWOpenDS(hwnd)) {
        CloseConnection(hwnd);
        return sourceFailure;
    }
    const int result = work();
    if (openedSource) TWCloseDS(hwnd);
    if (openedManager) TWCloseDSM(hwnd);
    return result;
}
