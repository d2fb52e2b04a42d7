// The printers' state from the print server's status query, asked on a
// thread of its own so that a slow or silent server never holds an IPP
// request: the framework's status callback only applies what was last heard.
#pragma once

#include <pappl/pappl.h>

#include <string>
#include <vector>

// Seconds between two queries of each printer (default 10).
void SetStatusInterval(int seconds);
// The status callback: registers the printer with the poller and applies
// its last answer (printer-state-reasons, media-ready).
bool ApplyPrinterStatus(pappl_printer_t* printer);
// What a job learnt of the printer's server: unanswered shows the printer
// offline until a status query answers; answered clears that and asks for a
// query at once. The framework does not call the status callback while a
// job runs, so the job says it.
void NoteServerAnswered(pappl_printer_t* printer, bool answered);
// Stops the poller's thread (at exit).
void StopStatusPoller();

// The media of the driver's list whose width a roll text names ("914mm",
// "36in", "A0 Plain|841mm"), or empty.
std::string MediaForRoll(const std::string& rollText, const std::vector<const char*>& media);
