// The senders that need no job pack built from sections: the vyrf2 pack
// (settings file, then the data file), a data file behind the HVB header
// (hvbprynto) or alone (prynto), and the pass-through copy ("-novyr").
// Results are those of the job builders (submit/net/sink.h): 0, 10 … 16.
#pragma once

// vyrf2: "##VyrF2 V1.0\n", the settings file, "\n[Data]\n", the data file.
// The printer comes from the settings file's "Printer=" line (else outFile);
// "Que=Pause" before it holds the job. userName "-" means the data file's
// owner. deleteAfter and hostName are not used.
int BuildF2Job(const char* outFile, const char* settingFile, int deleteAfter, const char* userName,
               const char* jobName, const char* hostName, const char* dataFile, int mode, int verApi);

// mode 3: the 32-byte HVB header, the option string with its zero, the file
// record (name, zero, 32-bit size most significant byte first), the data;
// mode 4: the data alone. Always the packet protocol; hostName not used.
int SendHeaderedFile(const char* printer, const char* server, const char* outFile, const char* dataFile,
                     const char* optionString, const char* formatName, const char* userName, const char* jobName,
                     const char* hostName, int mode);

// Copies throughName unchanged to the printer (no server) or outFile. With
// deleteAfter the file is removed afterwards, whatever the result.
int SendThrough(const char* printer, const char* outFile, const char* throughName, int deleteAfter,
                const char* userName);
