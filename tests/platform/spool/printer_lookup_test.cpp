#include "submit/net/printer_lookup.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "submit/net/net_hooks.h"
#include "test_fs.h"

using namespace std::string_literals;

namespace {

constexpr const char* kPrinters =
    "[Plot]\nPort=\\\\share-host\\plot\n"
    "[Plotter]\nServer=\\\\wrong\nPort=LPT1\n"
    "[Mon2]\nServer=\\\\printsrv\nPort=IP_10.1.2.3\n"
    "[MonNoAddr]\nServer=\\\\printsrv\nPort=IP_NOADDR\n"
    "[LocalNoAddr]\nPort=IP_NOADDR\n"
    "[Unregistered]\nServer=\\\\\\\\printsrv\nPort=COM1\n"
    "[NoPort]\nServer=\\\\srv\n"
    "[Mon6]\nPort=IP_SIX\n";

constexpr const char* kRegistry =
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\ZEL TCP/IP Port\\Ports\\IP_10.1.2.3]\n"
    "IPAddress=10.1.2.3\n"
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\ZEL TCP/IP Port\\Ports\\IP_NOADDR]\n"
    "PortNumber=dword:00002390\n"
    // The same port under a later monitor is never reached.
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\VYRA2 TCP/IP Port\\Ports\\IP_NOADDR]\n"
    "IPAddress=9.9.9.9\n"
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\ZEL VYRA2 TCP/IP Port\\Ports\\IP_SIX]\n"
    "IPAddress=\\\\10.6.6.6\n";

class LookupTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteText(m_dir.File("printers.ini"), kPrinters);
        WriteText(m_dir.File("registry.ini"), kRegistry);
        m_env.push_back(std::make_unique<ScopedEnv>("VYR_PRINTERS", m_dir.File("printers.ini").c_str()));
        m_env.push_back(std::make_unique<ScopedEnv>("VYR_REGISTRY", m_dir.File("registry.ini").c_str()));
        m_env.push_back(std::make_unique<ScopedEnv>("CUPS_SERVER", m_dir.File("no-cups.sock").c_str()));
    }
    TempDir m_dir;
    std::vector<std::unique_ptr<ScopedEnv>> m_env;
};

// The host, or "<none>" when the printer was not found.
std::string Host(const char* printer) {
    char* host = GetPrinterServer(printer);
    std::string out = host ? host : "<none>";
    std::free(host);
    return out;
}

struct LookupCase {
    const char* printer;
    const char* host;
};

TEST_F(LookupTest, HostOfEachKindOfPort) {
    const LookupCase cases[] = {
        {"Plot", "share-host"},            // a network share gives its server
        {"Plotter", "share-host"},         // the first printer whose whole name begins the given one
        {"Plot\n", "share-host"},          // a line end from a settings file does not disturb it
        {"Mon2", "10.1.2.3"},              // a port of the second monitor gives its address
        {"MonNoAddr", "printsrv"},         // registered without an address: the printer's server
        {"LocalNoAddr", ""},               // … which is empty for a local printer: this machine
        {"Unregistered", "printsrv"},      // leading backslashes of the host are skipped
        {"Mon6", "10.6.6.6"},              // the last monitor of the table
        {"#1", "share-host"},
        {"#3", "10.1.2.3"},
        {"#8", "10.6.6.6"},
        {"#0", "<none>"},
        {"#9", "<none>"},
        {"#x", "<none>"},
        {"#", "<none>"},
        {"NoPort", "<none>"},              // an empty port finds nothing
        {"plot", "<none>"},                // the name's case counts
        {"Plo", "<none>"},                 // shorter than any printer's name
        {"", "<none>"},
    };
    for (const LookupCase& c : cases) EXPECT_EQ(Host(c.printer), c.host) << "printer [" << c.printer << "]";
}

TEST_F(LookupTest, NotFoundIsSaidOnStandardOutput) {
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(Host("Nowhere"), "<none>");
    EXPECT_EQ(Host("NoPort"), "<none>");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Unable to find printer [Nowhere] on Local Printer List\n"
              "Unable to find printer [NoPort] on Local Printer List\n");
}

TEST_F(LookupTest, ListOfNamesInEnumerationOrder) {
    const int needed = ListPrinterNames(nullptr, 0);
    const std::string expected("Plot\0Plotter\0Mon2\0MonNoAddr\0LocalNoAddr\0Unregistered\0NoPort\0Mon6\0\0", 66);
    ASSERT_EQ(needed, static_cast<int>(expected.size()));
    std::string buffer(static_cast<std::size_t>(needed), 'x');
    ASSERT_EQ(ListPrinterNames(buffer.data(), buffer.size()), 0);
    EXPECT_EQ(buffer, expected);
    // A buffer the list no longer fits is left alone.
    std::string small(10, 'x');
    EXPECT_EQ(ListPrinterNames(small.data(), small.size()), needed);
    EXPECT_EQ(small, std::string(10, 'x'));
}

TEST_F(LookupTest, EnumerationFailureAndEmptyList) {
    {
        ScopedEnv unreadable("VYR_PRINTERS", m_dir.path().c_str());
        EXPECT_EQ(ListPrinterNames(nullptr, 0), -1);
        EXPECT_EQ(Host("Plot"), "<none>");
    }
    ScopedEnv none("VYR_PRINTERS", nullptr);
    EXPECT_EQ(ListPrinterNames(nullptr, 0), 1);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(Host("#1"), "<none>");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Unable to find printer [#1] on Local Printer List\n");
}

std::string g_records;

void KeepRecord(int, const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    g_records += text;
}

// The record of a failed enumeration is one whole line, so the next record
// starts on a line of its own.
TEST_F(LookupTest, SystemErrorRecordsEndWithTheirLineEnd) {
    const NetHooks saved = GetNetHooks();
    NetHooks hooks = saved;
    hooks.logMessage = KeepRecord;
    SetNetHooks(hooks);
    g_records.clear();
    ScopedEnv unreadable("VYR_PRINTERS", m_dir.path().c_str());
    EXPECT_EQ(ListPrinterNames(nullptr, 0), -1);
    EXPECT_EQ(Host("Plot"), "<none>");
    SetNetHooks(saved);
    EXPECT_EQ(g_records, "EnumPrinters: error[5] Access was denied.\nEnumPrinters: error[5] Access was denied.\n");
}

TEST_F(LookupTest, JunkRegistryFallsBackToTheServerName) {
    WriteText(m_dir.File("registry.ini"), "\xff\xfe[HKEY_LOCAL_MACHINE\\SYSTEM\n\0\0=\n[[[\n"s);
    EXPECT_EQ(Host("Mon2"), "printsrv");
    EXPECT_EQ(Host("Plot"), "share-host");
}

}  // namespace
