// What the senders' tests share: printers that lead to the local plotsrv,
// through the real printer lookup.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "submit/net/job_document.h"
#include "submit/net/net_hooks.h"
#include "submit/net/printer_lookup.h"
#include "test_fs.h"

// Tests may change HoldJob and the environment, so each one starts from fresh settings.
class SenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteText(m_dir.File("printers.ini"), "[Plotter1]\nPort=\\\\127.0.0.1\\plot\n");
        Set("VYR_PRINTERS", m_dir.File("printers.ini"));
        // This socket does not exist, which keeps the machine's own CUPS printers out of the
        // lookup.
        Set("CUPS_SERVER", m_dir.File("no-cups.sock"));
        NetHooks hooks;
        hooks.getPrinterServer = GetPrinterServer;
        SetNetHooks(hooks);
        HoldJob = 0;
    }
    void TearDown() override { HoldJob = 0; }
    void Set(const char* name, const std::string& value) {
        // Stored in the fixture because the setting has to last beyond this call, for the whole
        // test.
        m_env.push_back(std::make_unique<ScopedEnv>(name, value.c_str()));
    }
    std::string File(const char* name) const { return m_dir.File(name); }

    TempDir m_dir;
    std::vector<std::unique_ptr<ScopedEnv>> m_env;
};
