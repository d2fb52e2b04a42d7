// The trace of a data source: one line per triplet received, so that a test
// can assert the negotiation it saw:
//   <DG> <DAT> <MSG>[ <capability>[ <container> <itemtype> <value>]] -> <TWRC_x>[ <TWCC_x>]
// Unknown numbers are written as 0x%04X.
#pragma once

#include <string>

#include "platform/base/file.h"
#include "twain/twain_protocol.h"

namespace vyrds {

std::string DataGroupName(TW_UINT32 dg);
std::string DataArgumentName(TW_UINT16 dat);
std::string MessageName(TW_UINT16 msg);
std::string ReturnCodeName(TW_UINT16 rc);
std::string ConditionCodeName(TW_UINT16 cc);
std::string ContainerName(TW_UINT16 conType);
std::string ItemTypeName(TW_UINT16 itemType);
// The standard's name of a capability, or empty for an unknown one.
std::string StandardCapabilityName(TW_UINT16 cap);
std::string HexName(TW_UINT16 value);

// An item as the trace shows it: signed decimal for the INT types, unsigned
// for UINT and BOOL, FIX32 as the shortest decimal that rounds back to the
// same value, its fraction only when non-zero (400, 0.5, -1000, 132.25).
std::string FormatItem(TW_UINT16 itemType, TW_UINT32 word);
std::string FormatFix32(TW_FIX32 value);

class TraceWriter {
public:
    // Appends to path from now on; an empty path turns the trace off.
    void Open(const std::string& path);
    void Close();
    bool Active() const { return m_file != nullptr; }
    // Writes one line and flushes it, so a reader sees it at once.
    void Line(const std::string& text);

private:
    UniqueFile m_file;
};

}  // namespace vyrds
