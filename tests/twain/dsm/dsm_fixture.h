// Loads Twain_32.dll from the build's lib folder with a Windows directory of
// the test's own, and drives it through DSM_Entry as an application would.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "platform/base/module.h"
#include "twain/twain_protocol.h"
#include "test_fs.h"
#include "test_source.h"

inline constexpr const char* kAlpha = "Alpha Test Source";
inline constexpr const char* kBeta = "Beta Test Source";

// A return code with the manager's condition code read right after it.
struct Outcome {
    TW_UINT16 rc;
    TW_UINT16 cc;
    bool operator==(const Outcome&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const Outcome& o) {
    return os << "{rc " << o.rc << ", cc " << o.cc << "}";
}
inline constexpr Outcome kOk{TWRC_SUCCESS, TWCC_SUCCESS};
constexpr Outcome Failed(TW_UINT16 cc) { return {TWRC_FAILURE, cc}; }

inline std::string Name(const TW_IDENTITY& id) {
    return std::string(id.ProductName, ::strnlen(id.ProductName, sizeof(id.ProductName)));
}

inline TW_IDENTITY Named(const char* name) {
    TW_IDENTITY id{};
    std::strncpy(id.ProductName, name, sizeof(id.ProductName) - 1);
    return id;
}

// True while the module at path is loaded in this process.
inline bool Resident(const char* path) {
    void* handle = ::dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) return false;
    ::dlclose(handle);
    return true;
}

class DsmTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dsm = LoadLibrary(VYR_BINARY_DIR "/lib/Twain_32.dll");
        ASSERT_NE(m_dsm, nullptr) << GetLastModuleError();
        m_entry = reinterpret_cast<DSMENTRYPROC>(GetProcAddress(m_dsm, WORD{1}));
        ASSERT_NE(m_entry, nullptr);
        ResetSession();
        std::strncpy(m_app.ProductName, "DSM Test Host", sizeof(m_app.ProductName) - 1);
    }
    void TearDown() override {
        if (m_entry != nullptr) ResetSession();
        if (m_dsm != nullptr) FreeLibrary(m_dsm);
    }

    // Back to state 2 from wherever a test left the manager.
    void ResetSession() {
        for (TW_UINT32 id = 1; id < 16; ++id) {
            TW_IDENTITY source{};
            source.Id = id;
            TW_USERINTERFACE ui{};
            m_entry(&m_app, &source, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui);
            m_entry(&m_app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &source);
        }
        HWND parent = nullptr;
        m_entry(&m_app, nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &parent);
        Condition();
    }

    TW_UINT16 Call(TW_IDENTITY* dest, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
        return m_entry(&m_app, dest, dg, dat, msg, data);
    }
    // The manager's own condition code (which reading resets).
    TW_UINT16 Condition() {
        TW_STATUS status{0xBEEF, 0};
        EXPECT_EQ(m_entry(&m_app, nullptr, DG_CONTROL, DAT_STATUS, MSG_GET, &status), TWRC_SUCCESS);
        return status.ConditionCode;
    }
    Outcome Try(TW_IDENTITY* dest, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
        const TW_UINT16 rc = Call(dest, dg, dat, msg, data);
        return {rc, Condition()};
    }
    Outcome Identity(TW_UINT16 msg, TW_IDENTITY* id) { return Try(nullptr, DG_CONTROL, DAT_IDENTITY, msg, id); }

    Outcome OpenDsm() {
        HWND parent = nullptr;
        return Try(nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &parent);
    }
    Outcome CloseDsm() {
        HWND parent = nullptr;
        return Try(nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &parent);
    }
    // Opens the source of that product name and returns its identity.
    TW_IDENTITY OpenDs(const char* name) {
        TW_IDENTITY id = Named(name);
        EXPECT_EQ(Identity(MSG_OPENDS, &id), kOk) << name;
        return id;
    }
    // Product names from GETFIRST and count-1 GETNEXTs; a call that gives no
    // source adds "ENDOFLIST" or "FAILURE/<condition code>".
    std::vector<std::string> Enumerate(int count) {
        std::vector<std::string> seen;
        for (int i = 0; i < count; ++i) {
            TW_IDENTITY id{};
            const Outcome o = Identity(i == 0 ? MSG_GETFIRST : MSG_GETNEXT, &id);
            if (o.rc == TWRC_SUCCESS)
                seen.push_back(Name(id));
            else if (o.rc == TWRC_ENDOFLIST)
                seen.push_back("ENDOFLIST");
            else
                seen.push_back("FAILURE/" + std::to_string(o.cc));
        }
        return seen;
    }

    // The Windows directory of this test and its twain_32 folder.
    std::string SourceDir() const { return m_windir.File("twain_32"); }
    void Link(const char* target, const std::string& name) {
        std::filesystem::create_directories(SourceDir());
        std::filesystem::create_symlink(target, SourceDir() + "/" + name);
    }
    void InstallSources() {
        Link(ALPHA_DS, "alpha.ds");
        Link(BETA_DS, "beta.ds");
        Link(REFUSER_DS, "refuser.ds");
    }
    void SetEnv(const char* name, const char* value) {
        if (value != nullptr)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }

    TempDir m_windir;
    TW_IDENTITY m_app{};
    HMODULE m_dsm = nullptr;
    DSMENTRYPROC m_entry = nullptr;

private:
    // Every variable the manager and the test sources read, restored afterwards.
    ScopedEnv m_windirEnv{"VYR_WINDIR", m_windir.path().c_str()};
    ScopedEnv m_defaultEnv{"VYR_TWAIN_DEFAULT", nullptr};
    ScopedEnv m_configEnv{"VYR_DSM_CONFIG", nullptr};
    ScopedEnv m_debugEnv{"VYR_DSM_DEBUG", nullptr};
    ScopedEnv m_refuseEnv{"VYR_TEST_SOURCE_REFUSE_OPEN", nullptr};
};

// A test source's record of the calls it got; the handle keeps it loaded.
class SourceRecord {
public:
    explicit SourceRecord(const char* path) : m_module(LoadLibrary(path)) {
        if (m_module != nullptr)
            m_calls = reinterpret_cast<TestSourceRecordProc>(GetProcAddress(m_module, "TestSourceRecord"))();
    }
    ~SourceRecord() {
        if (m_module != nullptr) FreeLibrary(m_module);
    }
    SourceRecord(const SourceRecord&) = delete;
    SourceRecord& operator=(const SourceRecord&) = delete;

    const TestSourceCalls& operator*() const { return *m_calls; }
    const TestSourceCalls* operator->() const { return m_calls; }

private:
    HMODULE m_module;
    TestSourceCalls* m_calls = nullptr;
};
