// The usage texts.
#pragma once

// The full usage text, on standard output.
void PrintUsage(const char* programName);

// One usage line chosen by the program name, then the printer list
// ("Printer List :" and "n.NAME" lines) when there are printers.
void PrintShortUsage(const char* programName);
