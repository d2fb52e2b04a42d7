// The print server's TCP ports. The defaults are the server's; tests move
// them with VYR_PORT_STATUS, VYR_PORT_PRINT and VYR_PORT_API (a number
// 1..65535; anything else keeps the default).
#pragma once

inline constexpr unsigned short kDefaultPortStatus = 7235;
inline constexpr unsigned short kDefaultPortPrint = 7236;
inline constexpr unsigned short kDefaultPortApi = 8000;

unsigned short PortStatus();  // packet protocol, status channel
unsigned short PortPrint();   // packet protocol, print channel
unsigned short PortApi();     // API protocol
