// The manager's states and its settings for tests.
#pragma once

#include "twain/twain_protocol.h"

// The manager's share of the TWAIN states; the open source tracks 5 to 7.
enum class DsmState {
    Loaded = 2,      // loaded, not opened
    Open = 3,        // MSG_OPENDSM done
    SourceOpen = 4,  // MSG_OPENDS done
};

// What MSG_GETNEXT answers past the last source.
enum class EndOfListFault {
    Normal,  // TWRC_ENDOFLIST
    Never,   // TWRC_FAILURE / TWCC_BUMMER, every time
    Repeat,  // the first source again, and on round the list
};

struct DsmFaults {
    EndOfListFault endOfList = EndOfListFault::Normal;
};

// [Faults] of the ini file named by VYR_DSM_CONFIG; the defaults when the
// variable is unset or the file is missing.
DsmFaults ReadDsmFaults();
