/*
 * Prints the help texts of the command line on standard output. The full text is put together from
 * two fixed tables, with a line about the data file between them for two program names. The short
 * one picks a single line by program name and then asks ListPrinterNames for the printers, so it
 * alone depends on that lookup and stops after its usage line when there is nothing to list.
 */
#include "submit/cli/usage.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "submit/net/printer_lookup.h"

namespace {

constexpr const char* kOptionLines[] = {
    "   options:\n",
    "      -p \"STRING\"       Printer Name (Max 255chars)\n",
    "      -p #number          Printer Number\n",
    "      -s servername       Server (hostname or IP address)\n",
    "      -out outfilename    Output FileName\n",
    "      -f settingfile      Setting file name\n",
    "      -tmp directory      specify tmp directory\n",
    "      -status             Show printer status\n",
    "      -spec               Show printer spec\n",
    "      -del                Delete setting file after print\n",
    "      -version            Display version information.\n",
    "      -v                  Debug mode.\n",
    "      -user \"STRING\"    User Name (Max 255chars)\n",
    "      -novyr \"Dataname\" Through to Printer\n",
    "      -c cmdfile          command file.\n",
    "      -vyrp1              VYR vyrp1 mode.\n",
    "      -pell               Pell pellp mode.\n",
    "      -hvb                hvbprynto mode.\n",
    "      -prynto            prynto mode.\n",
    "      -format \"STRING\"  <for hvbprynto> Format Type Name (Max 11char)\n",
    "      -opt \"STRING\"     <for hvbprynto> Option String into HVB-Header (Max 511chars)\n",
    "      -f2                 New ftp,lpr job format.(PrinterName is included in setting file.) \n",
    "      -u \"STRING\"       username.\n",
    "      -j \"STRING\"       jobname.\n",
    "      -h \"STRING\"       hostname.\n",
};

constexpr const char* kModeLines[] = {
    "   Mode:\n",
    "         vyrprint mode   : Original VYR-Job mode.\n",
    "         vyrp1 mode      : VYR 1File-Job mode. (for Trelvix)\n",
    "         pellp mode      : Pell-Job mode. (for Pell-PrintClient)\n",
    "         hvbprynto mode : hvbprynto compatible mode.\n",
    "         prynto mode    : prynto compatible mode.\n",
    "         vyrf2 mode      : VYR new ftp&lpr job mode.\n",
};

// The whole name must match, case included.
bool Is(const char* name, const char* a, const char* b) { return std::strcmp(name, a) == 0 || std::strcmp(name, b) == 0; }

void PrintPrinterList() {
    // Asked with no buffer, the lookup gives the bytes the list needs. A size of 1 holds just the
    // closing zero, and a negative one must not reach the vector, where the cast would make it
    // huge.
    const int needed = ListPrinterNames(nullptr, 0);
    if (needed <= 1) return;
    std::vector<char> names(static_cast<std::size_t>(needed));
    // A nonzero result here, unlike in the sizing call, means failure. The heading is printed
    // after this test so that it never stands above an empty list.
    if (ListPrinterNames(names.data(), names.size()) != 0 || names[0] == '\0') return;
    std::printf("Printer List :\n");
    int n = 1;
    // Names stand one after another, each with its zero, and an empty name ends the list: "A", 0,
    // "BC", 0, 0 prints "1.A" and "2.BC".
    for (const char* p = names.data(); *p; p += std::strlen(p) + 1) std::printf("%d.%s\n", n++, p);
}

}  // namespace

void PrintUsage(const char* programName) {
    std::printf("USAGE: %s [options] filename\n", programName);
    for (const char* line : kOptionLines) std::fputs(line, stdout);
    if (std::strcmp(programName, "vyrp1") == 0 || std::strcmp(programName, "pellp") == 0)
        std::fputs("   filename:              Data FileName\n", stdout);
    for (const char* line : kModeLines) std::fputs(line, stdout);
}

void PrintShortUsage(const char* programName) {
    if (Is(programName, "hvbprynto.exe", "hvbprynto"))
        std::printf("USAGE: %s -p \"PrinterName\" [-opt \"OptionString\"] -format \"FormatName\" filename\n", programName);
    else if (Is(programName, "prynto.exe", "prynto"))
        std::printf("USAGE: %s -p \"PrinterName\" filename\n", programName);
    else
        std::printf("USAGE: %s -p \"PrinterName\" [-f Settingfile | -status | -spec]\n", programName);
    PrintPrinterList();
}
