// The one-value container of a capability request.
#pragma once

#include "platform/base/win_types.h"
#include "twain/twain_protocol.h"

// A movable block holding TW_ONEVALUE {itemType, item}; null when memory
// runs out. The caller frees it.
HGLOBAL NewOneValue(TW_UINT16 itemType, TW_UINT32 item);
