// Print connections: one job from open to close, over the packet protocol
// (PrOpen …, print channel) or the API protocol (PrOpenEx …).
//
// Open returns a record or null (the builders then end with 11). A write or
// flush that fails returns 1 and, for writes, closes the socket; later calls
// on that record fail, and the close call still releases it. Close always
// releases the record; its result is 0 only when the server accepted the
// end of the job.
//
// Packet protocol: data go out as 0x20 packets of 8188 bytes (8192 with the
// header), the last of the job shorter; a job of 0 bytes sends no data packet.
// API protocol: data go out as 11 F5 blocks of up to 1 MiB.
//
// The open, each step of up to 1 MiB of data and the close each end within
// the network deadline (GetNetWaits); a failure notes its reason
// (LastNetFailure).
#pragma once

#include <cstddef>

inline constexpr int kDataInfoTextSize = 256;
inline constexpr std::size_t kSendBufferSize = 1u << 20;
inline constexpr int kPacketDataFill = 8192;  // a full data packet, header included

struct PrinterDataInfo {
    char JobName[kDataInfoTextSize];
    char UserName[kDataInfoTextSize];
    char Title[kDataInfoTextSize];
    char SrcFile[kDataInfoTextSize];
    char FileName[kDataInfoTextSize];
};

struct PrinterRec {
    int socket;   // -1 when closed
    int apiFlag;  // 1 API protocol, 0 packet protocol
    PrinterDataInfo datainfo;
    int fill;       // bytes in sendBuffer: starts at 4 (packet header room) or 0 (API)
    char peer[64];  // "host:port" of the server, for the reasons of failures
    unsigned char sendBuffer[kSendBufferSize];
};

// Packet protocol. server null or empty: the printer's server (the lookup).
PrinterRec* PrOpen(const char* printer, const char* server, const char* dataName, const char* userName);
// PrOpen with the job's own settings instead of the process-wide ones, for a
// program that sends several jobs at once (the printer application).
struct PrintJobOpen {
    const char* printer = nullptr;
    const char* server = nullptr;    // null or empty: the printer's server
    unsigned short port = 0;         // 0: the print channel's port (VYR_PORT_PRINT)
    const char* dataName = nullptr;  // the job document's document name
    const char* userName = nullptr;
    const char* hostName = nullptr;  // null: this computer's
    bool hold = false;
};
PrinterRec* PrOpenJob(const PrintJobOpen& job);
int PrWrite(PrinterRec* rec, const void* data, std::size_t length);
int PrFlush(PrinterRec* rec);
int PrClose(PrinterRec* rec);

// API protocol; the server is always found through the printer name, and the
// fourth argument is not used.
PrinterRec* PrOpenEx(const char* printer, const char* dataName, const char* userName, const char* unused);
int PrWriteEx(PrinterRec* rec, const void* data, std::size_t length);
int PrFlushEx(PrinterRec* rec);
int PrCloseEx(PrinterRec* rec);
