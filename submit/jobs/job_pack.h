// The job packs of the three pack modes: a settings file turned into the
// job settings block and one file settings block per data file (written to
// temporary files in TmpDir, created exclusively, removed once sent), then
// the stamp image, stamp font and file body blocks, all through one sink.
// Results are those of submit/net/sink.h: 0, 10 … 16.
#pragma once

// Default mode: an "&&VyrJob-1.0" settings file with its [Job=] line and
// [File…=path] sections becomes a "##JobPack2" pack. With deleteAfter, the
// job's files are removed once the settings file's first line was right.
// A name longer than its field (a data or setting file, a stamp image, the
// job name, the priority user) ends the job with 14 before anything is
// written, sent or removed.
int BuildJobPack2(const char* printer, const char* server, const char* outFile, const char* settingFile,
                  int deleteAfter, const char* userName, int verApi);

// vyrp1 (mode 1, "##JobPack2") and pellp (mode 2, "&&PellJob-1.0" input,
// "##JobPack for Pell V1.0", never the API protocol): one data file, from the
// command line or the settings file's [File=] line. With deleteAfter the
// job's files and the data file are removed at the end, whatever the result,
// except when a name was refused for its length (14, nothing removed).
int BuildOneFileJob(const char* printer, const char* server, const char* outFile, const char* settingFile,
                    int deleteAfter, const char* userName, const char* dataFile, int mode, int verApi);

// Removes the data files of the settings file's [File…=] lines, the setting
// files its "…_FileName=" lines name, and the settings file itself (none
// when it cannot be read). False, with nothing removed, when one of its
// names is longer than its field.
bool DeleteJobFiles(const char* settingFile);
