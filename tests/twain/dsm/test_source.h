// What a test data source records of the calls it gets, for the manager's
// tests to read back through the source module's "TestSourceRecord".
#pragma once

#include "twain/twain_protocol.h"

struct TestSourceCalls {
    int count = 0;  // calls of its entry since the module was loaded
    TW_IDENTITY* origin = nullptr;
    TW_UINT32 dg = 0;
    TW_UINT16 dat = 0;
    TW_UINT16 msg = 0;
    TW_MEMREF data = nullptr;
    TW_UINT32 openedId = 0;  // the Id MSG_OPENDS gave it
};

using TestSourceRecordProc = TestSourceCalls* (*)();
