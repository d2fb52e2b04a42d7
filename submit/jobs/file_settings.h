// The file settings block of one data file: the settings file's file-level
// lines transformed (setting files copied in under their prefixes, stamp
// texts expanded), and read back for the stamp font and image it needs.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "submit/jobs/pack_job.h"
#include "submit/jobs/stamp_fields.h"
#include "submit/jobs/text_lines.h"

// One data file of a pack.
struct DataFileRef {
    int number = 0;        // 1-based in the job
    std::string path;      // as the settings file or the command line gives it
    std::string name;      // after the last separator
    struct stat entry {};  // its directory entry
};

struct SectionEnd {
    bool settingsEnded = false;  // the settings file has nothing more for this job
};

// Writes the block of file n to out: its fixed lines, then the file-level
// lines from in, transformed, up to the next line beginning with "[" (put
// back) or the end. Returns 0, or 10 when out could not be written.
int BuildFileSettings(PackJob& job, TextLines& in, std::FILE* out, const DataFileRef& file, SectionEnd& end);

// Copies a stamp, placement, HP-GL or CalComp settings file under its
// header: every later line not beginning with "[" as prefix + line; with
// fields, the "Text=" … "TextEnd" lines expanded. 0, or -1 when the file
// cannot be opened, is not a plain file, or its first line that is not
// empty is not the header (nothing is written then). The copy stops once
// output, a file settings block, passes 64 MiB.
int CopySettingFile(const char* path, const char* header, const char* prefix, std::FILE* output,
                    const StampFieldSource* fields);

// Reads a written file settings block back: the stamp font and image
// numbers of the file in the job's lists (0 when it has none). -1 when the
// block cannot be opened; 14 when a stamp image name is longer than its
// field (refused on standard error); 15 when a list cannot grow.
int ScanFileSettings(PackJob& job, const char* blockPath, const DataFileRef& file, int* fontNumber, int* imageNumber);

// Takes the value of a "JobFlagSheet_Distribution=" line (with its line
// end) as the distribution of the stamp texts.
void TakeDistribution(PackJob& job, const std::string& line);

// The fields of a data file's stamp texts.
StampFieldSource FieldsOf(const PackJob& job, const DataFileRef& file);
