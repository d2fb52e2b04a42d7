#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>

#include "submit/cli/log.h"
#include "submit/cli/usage.h"
#include "link_cases.h"
#include "test_fs.h"

namespace {

// Takes the print function as a pointer, so the short and the full usage share one capture helper.
std::string Captured(void (*print)(const char*), const char* name) {
    ::testing::internal::CaptureStdout();
    print(name);
    return ::testing::internal::GetCapturedStdout();
}

class UsageTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteText(m_dir.File("printers.ini"), "[Plot A]\nPort=\\\\s\\a\n[Plot B]\nPort=IP_1\n");
        m_env.push_back(std::make_unique<ScopedEnv>("VYR_PRINTERS", m_dir.File("printers.ini").c_str()));
        // Points at a socket in the temporary folder that nobody creates, so queues of the host
        // machine can't slip into the expected list.
        m_env.push_back(std::make_unique<ScopedEnv>("CUPS_SERVER", m_dir.File("no-cups.sock").c_str()));
    }
    TempDir m_dir;
    // Declared after m_dir and so destroyed first: the settings go before the folder they point
    // into.
    std::vector<std::unique_ptr<ScopedEnv>> m_env;
};

// The name is compared with its case: prynto gets its own line, Prynto the general one. hvbprynto
// is also recognised with .exe, and the printed name stays as given.
TEST_F(UsageTest, ShortUsageByProgramNameThenThePrinterList) {
    const std::pair<const char*, const char*> cases[] = {
        {"hvbprynto", "USAGE: hvbprynto -p \"PrinterName\" [-opt \"OptionString\"] -format \"FormatName\" filename\n"},
        {"hvbprynto.exe", "USAGE: hvbprynto.exe -p \"PrinterName\" [-opt \"OptionString\"] -format \"FormatName\" filename\n"},
        {"prynto", "USAGE: prynto -p \"PrinterName\" filename\n"},
        {"Prynto", "USAGE: Prynto -p \"PrinterName\" [-f Settingfile | -status | -spec]\n"},
        {"vyrf2", "USAGE: vyrf2 -p \"PrinterName\" [-f Settingfile | -status | -spec]\n"},
    };
    for (const auto& [name, line] : cases)
        EXPECT_EQ(Captured(PrintShortUsage, name), std::string(line) + "Printer List :\n1.Plot A\n2.Plot B\n") << name;
    // With no printers file and no CUPS, even the heading of the list disappears.
    ScopedEnv none("VYR_PRINTERS", nullptr);
    EXPECT_EQ(Captured(PrintShortUsage, "prynto"), "USAGE: prynto -p \"PrinterName\" filename\n");
}

TEST_F(UsageTest, FullUsageNamesTheDataFileOnlyForTheOneFileModes) {
    const std::string vyrp1 = Captured(PrintUsage, "vyrp1");
    // Unlike hvbprynto.exe in the short usage, vyrp1.exe is not treated as vyrp1 here, so it
    // serves as the example without the data file line.
    const std::string other = Captured(PrintUsage, "vyrp1.exe");
    const std::string line = "   filename:              Data FileName\n";
    EXPECT_NE(vyrp1.find(line + "   Mode:\n"), std::string::npos);
    EXPECT_NE(Captured(PrintUsage, "pellp").find(line), std::string::npos);
    EXPECT_EQ(other.find(line), std::string::npos);
    EXPECT_EQ(other.rfind("USAGE: vyrp1.exe [options] filename\n", 0), 0u);
    EXPECT_NE(other.find("      -f2                 New ftp,lpr job format.(PrinterName is included in setting file.) \n"
                         "      -u \"STRING\"       username.\n"),
              std::string::npos);
    EXPECT_TRUE(other.ends_with("         vyrf2 mode      : VYR new ftp&lpr job mode.\n"));
    // Counts the lines of the whole text, so adding or removing one option line means changing
    // this number.
    EXPECT_EQ(std::count(other.begin(), other.end(), '\n'), 33);
}

TEST(LogRecord, TimeLabelAndText) {
    char record[kLogRecordSize];
    // Levels 1 to 3 have a label; level 0 writes the text straight after the time.
    const std::tuple<int, const char*> cases[] = {
        {1, "2000-Nov-19 09:05:03 FATAL: text"}, {2, "2000-Nov-19 09:05:03 ERROR: text"},
        {3, "2000-Nov-19 09:05:03 INFO: text"},  {0, "2000-Nov-19 09:05:03 text"},
    };
    for (const auto& [level, expected] : cases) {
        FormatLogRecord(record, sizeof record, level, 2000, 11, 19, 9, 5, 3, "text");
        EXPECT_STREQ(record, expected);
    }
    // An overlong text is cut so that the record fills the buffer up to its last byte, which holds
    // the terminating zero.
    FormatLogRecord(record, sizeof record, 2, 2000, 1, 1, 0, 0, 0, std::string(1000, 'x').c_str());
    EXPECT_EQ(std::string(record).size(), kLogRecordSize - 1u);
}

TEST(LogFacility, RecordsAtTheThresholdGoToTheLogFileAcrossResets) {
    TempDir dir;
    ScopedEnv log("VYR_LOG", dir.File("vyr.log").c_str());
    // Comes after VYR_LOG is set, so that a stream left from earlier logging is not used for this
    // test's records.
    ResetLogStream();
    LogMessage(2, "%s: error[%d] %s", "EnumPrinters", 5, "Access was denied.");
    LogMessage(4, ">>>PrOpen: Printer[%s]\n", "P");  // above the threshold
    LogMessage(3, "%s", "");
    ResetLogStream();  // as a connection does
    LogMessage(3, "after\n");
    const char* empty = "";
    LogMessage(3, empty);  // an empty format makes no record
    // Read without another reset, so the records must already have reached the file. Those from
    // before the middle reset must still be there.
    const std::string text = ReadText(dir.File("vyr.log"));
    EXPECT_NE(text.find(" ERROR: EnumPrinters: error[5] Access was denied."), std::string::npos) << text;
    EXPECT_EQ(text.find("PrOpen"), std::string::npos);
    EXPECT_NE(text.find(" INFO: after\n"), std::string::npos);
    auto count = [&](const std::string& s) {
        int n = 0;
        for (auto at = text.find(s); at != std::string::npos; at = text.find(s, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count(" ERROR: "), 1);
    EXPECT_EQ(count(" INFO: "), 2);  // "%s" with an empty text is still a record
    ResetLogStream();
}

// VYR_LOG is appended to only where it names, under the link cases.
TEST(LogFacility, RecordsGoOnlyToTheNamedLog) {
    link_cases::ExpectOnlyTheNamedFileChanges([](const std::string& path) {
        ScopedEnv log("VYR_LOG", path.c_str());
        ResetLogStream();
        LogMessage(3, "record\n");
        ResetLogStream();
        // Only a regular file is read back: a FIFO would hold the test.
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
               ReadText(path).find(" INFO: record\n") != std::string::npos;
    });
}

}  // namespace
