// How a page transfer ended, the engine's errflg: the value the debug log
// prints ("errflg = %d") and CancelScan raises from 0 to 1.
#pragma once

enum class TransferError : int {
    None = 0,       // the page is stored and announced
    Abandoned = 1,  // the source ended the transfer, a block did not fit the page, or the shrink failed
    NoMemory = 3,   // a block could not be stored: message 4096
};
