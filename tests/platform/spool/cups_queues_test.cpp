/*
 * Checks how a print queue's device URI is turned into a host, first as a plain string mapping and
 * then through a running scheduler. The host tests call QueueHost and SchedulerHost directly and
 * need no scheduler. The last test starts a private one, fills it with queues, merges them with a
 * printers file through CollectPrinters, and then asks GetPrinterServer for hosts by name and by
 * position.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/spool/printer_list.h"
#include "private_cupsd.h"
#include "submit/net/printer_lookup.h"
#include "test_fs.h"

namespace {

struct HostCase {
    const char* uri;
    const char* host;
};

TEST(CupsQueueHost, NetworkDevicesGiveTheirHostOthersTheScheduler) {
    const HostCase cases[] = {
        {"socket://10.0.0.7:9100", "10.0.0.7"},
        {"socket://plotter.example", "plotter.example"},
        {"lpd://lpdhost/queue", "lpdhost"},
        {"ipp://ipphost:631/printers/big", "ipphost"},
        {"ipps://secure/ipp/print", "secure"},
        {"http://web:8080/", "web"},
        {"https://user:pw@webs/x", "webs"},
        {"socket://[::1]:9100", "::1"},
        {"usb://Maker/Model?serial=1", "sched"},
        {"file:///dev/null", "sched"},
        {"dnssd://Plotter._ipp._tcp.local/", "sched"},
        {"socket://", "sched"},
        {"", "sched"},
        {"not a uri at all", "sched"},
    };
    for (const HostCase& c : cases) EXPECT_EQ(QueueHost(c.uri, "sched"), c.host) << c.uri;
    EXPECT_EQ(QueueHost("usb://x", ""), "");
}

// A queue of a scheduler on another machine, whose device is not on the
// network, is reached through that scheduler's host.
TEST(CupsQueueHost, TheSchedulerOfAnotherMachine) {
    // A socket path or a loopback name gives an empty host, which stands for this machine;
    // "printhost:8631" loses its port.
    const std::pair<const char*, const char*> cases[] = {
        {"/run/private/cups.sock", ""}, {"localhost", ""}, {"127.0.0.1", ""},
        {"printhost", "printhost"},     {"printhost:8631", "printhost"},
    };
    for (const auto& [server, host] : cases) {
        ScopedEnv env("CUPS_SERVER", server);
        EXPECT_EQ(SchedulerHost(), host) << server;
    }
}

// The queues of a real scheduler follow the printers file, by name, and
// their device URIs lead the lookup to a host.
TEST(CupsQueues, PrivateSchedulerQueuesAfterThePrintersFile) {
    VYR_REQUIRE_TOOL(PrivateCupsd::Installed(), "cupsd and lpadmin (package cups)");
    PrivateCupsd cupsd;
    ASSERT_TRUE(cupsd.Ok());
    // ZQueue is added before AQueue, so the sorted order expected below cannot come from the order
    // of creation.
    ASSERT_TRUE(cupsd.AddQueue("ZQueue", "socket://127.0.0.1:9100"));
    ASSERT_TRUE(cupsd.AddQueue("AQueue", "ipp://ipphost:631/printers/raw"));
    ASSERT_TRUE(cupsd.AddQueue("Dup", "socket://10.9.9.9"));
    TempDir dir;
    // The file's "dup" and the queue "Dup" differ only in case, so the queue is dropped and the
    // lookup gives "first", not 10.9.9.9.
    WriteText(dir.File("printers.ini"), "[FilePrinter]\nPort=\\\\fsrv\\p\n[dup]\nPort=\\\\first\\p\n");
    ScopedEnv printers("VYR_PRINTERS", dir.File("printers.ini").c_str());

    std::vector<PrinterEntry> all;
    DWORD error = 0;
    ASSERT_TRUE(CollectPrinters(&all, &error));
    std::vector<std::string> names;
    for (const auto& e : all) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"FilePrinter", "dup", "AQueue", "ZQueue"}));

    // "#3" counts from one over the merged list: FilePrinter, dup, AQueue, hence "ipphost".
    for (const auto& [name, host] : {std::pair{"ZQueue", "127.0.0.1"}, std::pair{"AQueue", "ipphost"},
                                     std::pair{"dup", "first"}, std::pair{"#3", "ipphost"}}) {
        char* found = GetPrinterServer(name);
        EXPECT_STREQ(found ? found : "<none>", host) << name;
        std::free(found);
    }
}

}  // namespace
