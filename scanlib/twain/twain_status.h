// Condition code of the last failed TWAIN call (DAT_EVENT calls excepted),
// process-wide; CallDSMEntry fills it.
#pragma once

#include "twain/twain_protocol.h"

extern TW_STATUS g_Status;

// The source's MSG_CLOSEDSREQ came; CVyrTw::ClearDeviceFailure clears it.
extern bool g_bCloseRequested;
