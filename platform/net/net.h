// platform/net: the Windows Sockets facilities the submitter calls, on BSD
// sockets — IPv4 stream sockets, the socket library's start and stop (a
// counter here), socket error codes as Winsock numbers (so messages print
// 10035 for "would block"), host resolution, waits for readiness, and the
// print server's ports (movable for tests). Calls only POSIX.
#pragma once

#include "platform/net/ports.h"
#include "platform/net/socket.h"
