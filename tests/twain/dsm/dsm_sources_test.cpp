// Discovery, enumeration, default and user selection, opening and routing.
#include <atomic>
#include <thread>
#include <utility>

#include "dsm_fixture.h"

namespace {

using Names = std::vector<std::string>;

TEST_F(DsmTest, SourcesComeInFileNameOrderAndEndWithEndOfList) {
    // File names, not product names, decide the order.
    Link(ALPHA_DS, "b.ds");
    Link(BETA_DS, "a.ds");
    Link(REFUSER_DS, "c.ds");
    Link(NO_ENTRY_DS, "d.ds");
    WriteText(SourceDir() + "/e.ds", "not a module");
    std::filesystem::create_directory(SourceDir() + "/f.ds");
    Link(ALPHA_DS, "g.ds.bak");
    Link(BETA_DS, "h.DS");
    ASSERT_EQ(OpenDsm(), kOk);

    EXPECT_EQ(Enumerate(5), (Names{kBeta, kAlpha, kBeta, "ENDOFLIST", "ENDOFLIST"}));
    TW_IDENTITY first{}, second{}, third{};
    ASSERT_EQ(Identity(MSG_GETFIRST, &first), kOk);
    ASSERT_EQ(Identity(MSG_GETNEXT, &second), kOk);
    ASSERT_EQ(Identity(MSG_GETNEXT, &third), kOk);
    EXPECT_EQ(std::string(first.Manufacturer), "Vyr Tests") << "the identity is the source's own";
    for (TW_UINT32 id : {first.Id, second.Id, third.Id}) {
        EXPECT_NE(id, 0u);
        EXPECT_NE(id, m_app.Id);
    }
    EXPECT_NE(first.Id, second.Id);
    EXPECT_NE(first.Id, third.Id) << "the same source under two file names is two entries";
    EXPECT_NE(second.Id, third.Id);
}

TEST_F(DsmTest, SourcesNotOpenAreUnloaded) {
    InstallSources();
    ASSERT_EQ(OpenDsm(), kOk);
    EXPECT_FALSE(Resident(ALPHA_DS));
    EXPECT_FALSE(Resident(BETA_DS));
    EXPECT_FALSE(Resident(REFUSER_DS));
    TW_IDENTITY beta = OpenDs(kBeta);
    EXPECT_TRUE(Resident(BETA_DS));
    EXPECT_FALSE(Resident(ALPHA_DS));
    EXPECT_EQ(Identity(MSG_CLOSEDS, &beta), kOk);
    EXPECT_FALSE(Resident(BETA_DS));
}

TEST_F(DsmTest, UnloadingTheManagerLetsGoOfTheOpenSource) {
    InstallSources();
    ASSERT_EQ(OpenDsm(), kOk);
    OpenDs(kAlpha);
    ASSERT_TRUE(Resident(ALPHA_DS));
    FreeLibrary(std::exchange(m_dsm, nullptr));
    m_entry = nullptr;
    EXPECT_FALSE(Resident(ALPHA_DS));

    m_dsm = LoadLibrary(VYR_BINARY_DIR "/lib/Twain_32.dll");
    m_entry = reinterpret_cast<DSMENTRYPROC>(GetProcAddress(m_dsm, "DSM_Entry"));
    ASSERT_NE(m_entry, nullptr);
    EXPECT_EQ(OpenDsm(), kOk) << "a fresh load starts in state 2";
}

TEST_F(DsmTest, IgnoredFilesAreNotedOnlyWhenDebugging) {
    InstallSources();
    Link(NO_ENTRY_DS, "no_entry.ds");
    WriteText(SourceDir() + "/junk.ds", "not a module");

    testing::internal::CaptureStderr();
    ASSERT_EQ(OpenDsm(), kOk);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(CloseDsm(), kOk);

    SetEnv("VYR_DSM_DEBUG", "1");
    testing::internal::CaptureStderr();
    ASSERT_EQ(OpenDsm(), kOk);
    const std::string notes = testing::internal::GetCapturedStderr();
    EXPECT_NE(notes.find("junk.ds ignored"), std::string::npos) << notes;
    EXPECT_NE(notes.find("no_entry.ds ignored: no DS_Entry"), std::string::npos) << notes;
    EXPECT_NE(notes.find("refuser.ds ignored: it refused its identity"), std::string::npos) << notes;
    EXPECT_EQ(notes.find("alpha.ds"), std::string::npos) << notes;
    EXPECT_EQ(Enumerate(3), (Names{kAlpha, kBeta, "ENDOFLIST"}));
}

struct EndOfListCase {
    const char* config;  // the ini text; nullptr: no file at all
    Names expected;
};

TEST_F(DsmTest, EndOfListFaults) {
    InstallSources();
    const EndOfListCase cases[] = {
        {nullptr, {kAlpha, kBeta, "ENDOFLIST", "ENDOFLIST"}},
        {"[Faults]\nEndOfList=normal\n", {kAlpha, kBeta, "ENDOFLIST", "ENDOFLIST"}},
        {"[faults]\nendoflist = Never\n", {kAlpha, kBeta, "FAILURE/1", "FAILURE/1"}},
        {"[Faults]\nEndOfList=repeat\n", {kAlpha, kBeta, kAlpha, kBeta, kAlpha}},
        {"[Faults]\nEndOfList=sometimes\n", {kAlpha, kBeta, "ENDOFLIST"}},
        {"[Other]\nEndOfList=never\n", {kAlpha, kBeta, "ENDOFLIST"}},
    };
    const std::string path = m_windir.File("dsm.ini");
    SetEnv("VYR_DSM_CONFIG", path.c_str());
    for (const EndOfListCase& c : cases) {
        SCOPED_TRACE(c.config != nullptr ? c.config : "no file");
        std::filesystem::remove(path);
        if (c.config != nullptr) WriteText(path, c.config);
        ASSERT_EQ(OpenDsm(), kOk);
        EXPECT_EQ(Enumerate(static_cast<int>(c.expected.size())), c.expected);
        ASSERT_EQ(CloseDsm(), kOk);
    }
}

TEST_F(DsmTest, EndOfListFaultsWithoutSources) {
    const std::string path = m_windir.File("dsm.ini");
    SetEnv("VYR_DSM_CONFIG", path.c_str());
    WriteText(path, "[Faults]\nEndOfList=repeat\n");
    ASSERT_EQ(OpenDsm(), kOk);
    EXPECT_EQ(Enumerate(2), (Names{"ENDOFLIST", "ENDOFLIST"})) << "nothing to repeat";
    ASSERT_EQ(CloseDsm(), kOk);
    WriteText(path, "[Faults]\nEndOfList=never\n");
    ASSERT_EQ(OpenDsm(), kOk);
    EXPECT_EQ(Enumerate(2), (Names{"ENDOFLIST", "FAILURE/1"}));
}

TEST_F(DsmTest, DefaultIsTheNamedThenTheSelectedThenTheFirstSource) {
    InstallSources();
    ASSERT_EQ(OpenDsm(), kOk);
    auto defaultName = [&] {
        TW_IDENTITY id{};
        EXPECT_EQ(Identity(MSG_GETDEFAULT, &id), kOk);
        return Name(id);
    };
    EXPECT_EQ(defaultName(), kAlpha);
    SetEnv("VYR_TWAIN_DEFAULT", kBeta);
    EXPECT_EQ(defaultName(), kBeta);
    SetEnv("VYR_TWAIN_DEFAULT", "beta test source");
    EXPECT_EQ(defaultName(), kAlpha) << "product names match exactly";

    // With no window system the user's choice is the default, and stays it.
    SetEnv("VYR_TWAIN_DEFAULT", kBeta);
    TW_IDENTITY chosen{};
    EXPECT_EQ(Identity(MSG_USERSELECT, &chosen), kOk);
    EXPECT_EQ(Name(chosen), kBeta);
    SetEnv("VYR_TWAIN_DEFAULT", nullptr);
    EXPECT_EQ(defaultName(), kBeta);
    SetEnv("VYR_TWAIN_DEFAULT", kAlpha);
    EXPECT_EQ(defaultName(), kAlpha) << "the variable comes before the selection";
    SetEnv("VYR_TWAIN_DEFAULT", nullptr);

    ASSERT_EQ(CloseDsm(), kOk);
    ASSERT_EQ(OpenDsm(), kOk);
    EXPECT_EQ(defaultName(), kBeta) << "the selection outlives the session";
    TW_IDENTITY opened{};
    EXPECT_EQ(Identity(MSG_OPENDS, &opened), kOk);
    EXPECT_EQ(Name(opened), kBeta) << "an empty identity opens the default";
    EXPECT_EQ(Identity(MSG_CLOSEDS, &opened), kOk);
    ASSERT_EQ(CloseDsm(), kOk);

    // Another folder of sources knows nothing of that selection.
    TempDir other;
    std::filesystem::create_directories(other.File("twain_32"));
    std::filesystem::create_symlink(ALPHA_DS, other.File("twain_32/alpha.ds"));
    std::filesystem::create_symlink(BETA_DS, other.File("twain_32/beta.ds"));
    SetEnv("VYR_WINDIR", other.path().c_str());
    ASSERT_EQ(OpenDsm(), kOk);
    EXPECT_EQ(defaultName(), kAlpha);
}

struct OpenCase {
    const char* name;
    const char* byIdOf;  // take the Id of this source, or 0
    TW_UINT32 id;        // else this Id
    const char* productName;
    const char* defaultEnv;
    Outcome expected;
    const char* opened;
};

TEST_F(DsmTest, OpensByIdThenByNameThenTheDefault) {
    InstallSources();
    const std::string longName(sizeof(TW_STR32), 'B');  // no terminator in the record
    const OpenCase cases[] = {
        {"by Id", kBeta, 0, "", nullptr, kOk, kBeta},
        {"the Id before the name", kBeta, 0, kAlpha, nullptr, kOk, kBeta},
        {"by name", nullptr, 0, kBeta, nullptr, kOk, kBeta},
        {"the default", nullptr, 0, "", nullptr, kOk, kAlpha},
        {"the named default", nullptr, 0, "", kBeta, kOk, kBeta},
        {"an unknown Id", nullptr, 99, "", nullptr, Failed(TWCC_NODS), nullptr},
        {"an unknown name", nullptr, 0, "Gamma Test Source", nullptr, Failed(TWCC_NODS), nullptr},
        {"a name in other letter case", nullptr, 0, "alpha test source", nullptr, Failed(TWCC_NODS), nullptr},
        {"a refusing source's name", nullptr, 0, "Refusing Test Source", nullptr, Failed(TWCC_NODS), nullptr},
        {"an unterminated name", nullptr, 0, longName.c_str(), nullptr, Failed(TWCC_NODS), nullptr},
    };
    SourceRecord alphaCalls(ALPHA_DS), betaCalls(BETA_DS);
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetEnv("VYR_TWAIN_DEFAULT", c.defaultEnv);
        ASSERT_EQ(OpenDsm(), kOk);
        TW_IDENTITY id{};
        std::memcpy(id.ProductName, c.productName, std::min(std::strlen(c.productName), sizeof(id.ProductName)));
        id.Id = c.id;
        if (c.byIdOf != nullptr) {
            for (const std::string& n : Enumerate(1)) ASSERT_EQ(n, kAlpha);
            TW_IDENTITY probe{};
            for (TW_UINT16 msg = MSG_GETFIRST; Identity(msg, &probe) == kOk; msg = MSG_GETNEXT)
                if (Name(probe) == c.byIdOf) id.Id = probe.Id;
            ASSERT_NE(id.Id, 0u);
        }
        const TW_UINT32 askedId = id.Id;
        EXPECT_EQ(Identity(MSG_OPENDS, &id), c.expected);
        if (c.opened != nullptr) {
            EXPECT_EQ(Name(id), c.opened) << "the identity is filled in";
            EXPECT_NE(id.Id, 0u);
            if (askedId != 0) {
                EXPECT_EQ(id.Id, askedId);
            }
            const auto& calls = std::string(c.opened) == kAlpha ? *alphaCalls : *betaCalls;
            EXPECT_EQ(calls.openedId, id.Id) << "the source learns its Id";
            EXPECT_EQ(calls.origin, &m_app);
            EXPECT_EQ(Identity(MSG_CLOSEDS, &id), kOk);
        }
        ResetSession();
    }
}

TEST_F(DsmTest, OneOpenSourceAtATime) {
    InstallSources();
    ASSERT_EQ(OpenDsm(), kOk);
    TW_IDENTITY alpha = OpenDs(kAlpha);
    TW_IDENTITY beta = Named(kBeta);
    EXPECT_EQ(Identity(MSG_OPENDS, &beta), Failed(TWCC_MAXCONNECTIONS));
    TW_IDENTITY again = Named(kAlpha);
    EXPECT_EQ(Identity(MSG_OPENDS, &again), Failed(TWCC_MAXCONNECTIONS));
    EXPECT_EQ(Identity(MSG_CLOSEDS, &again), Failed(TWCC_BADDEST)) << "not the open source's Id";
    EXPECT_EQ(Identity(MSG_CLOSEDS, &alpha), kOk);
    EXPECT_EQ(Identity(MSG_CLOSEDS, &alpha), Failed(TWCC_SEQERROR));
    beta = OpenDs(kBeta);
    EXPECT_EQ(Name(beta), kBeta);
}

TEST_F(DsmTest, ASourceThatRefusesToOpenLeavesTheManagerOpen) {
    InstallSources();
    SetEnv("VYR_TEST_SOURCE_REFUSE_OPEN", kAlpha);
    ASSERT_EQ(OpenDsm(), kOk);
    TW_IDENTITY alpha = Named(kAlpha);
    EXPECT_EQ(Identity(MSG_OPENDS, &alpha), Failed(TWCC_LOWMEMORY)) << "the source's own reason";
    EXPECT_FALSE(Resident(ALPHA_DS));
    OpenDs(kBeta);
}

TEST_F(DsmTest, TripletsWithADestinationGoToTheOpenSource) {
    InstallSources();
    SourceRecord calls(ALPHA_DS);
    ASSERT_EQ(OpenDsm(), kOk);
    TW_IDENTITY beta{};
    for (TW_UINT16 msg = MSG_GETFIRST; Identity(msg, &beta) == kOk && Name(beta) != kBeta; msg = MSG_GETNEXT) {
    }
    ASSERT_EQ(Name(beta), kBeta);
    TW_IDENTITY alpha = OpenDs(kAlpha);

    TW_CAPABILITY cap{ICAP_XRESOLUTION, TWON_DONTCARE16, nullptr};
    EXPECT_EQ(Try(&alpha, DG_CONTROL, DAT_CAPABILITY, MSG_GET, &cap), kOk);
    EXPECT_EQ(calls->origin, &m_app);
    EXPECT_EQ(calls->dg, DG_CONTROL);
    EXPECT_EQ(calls->dat, DAT_CAPABILITY);
    EXPECT_EQ(calls->msg, MSG_GET);
    EXPECT_EQ(calls->data, &cap);

    const int before = calls->count;
    EXPECT_EQ(Try(&beta, DG_CONTROL, DAT_CAPABILITY, MSG_GET, &cap), Failed(TWCC_BADDEST));
    EXPECT_EQ(calls->count, before) << "nothing reached the open source";

    // The source's status is its own, and the manager's stays untouched.
    EXPECT_EQ(Call(&alpha, DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &cap), TWRC_FAILURE);
    TW_STATUS status{};
    EXPECT_EQ(Call(&alpha, DG_CONTROL, DAT_STATUS, MSG_GET, &status), TWRC_SUCCESS);
    EXPECT_EQ(status.ConditionCode, TWCC_BADPROTOCOL);
    EXPECT_EQ(Condition(), TWCC_SUCCESS);
}

TEST_F(DsmTest, EventsGoToTheOpenSource) {
    InstallSources();
    ASSERT_EQ(OpenDsm(), kOk);
    int message = 0;
    TW_EVENT event{&message, 0xFFFF};
    EXPECT_EQ(Call(nullptr, DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event), TWRC_NOTDSEVENT);
    TW_IDENTITY alpha = OpenDs(kAlpha);
    EXPECT_EQ(Call(nullptr, DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event), TWRC_NOTDSEVENT);
    EXPECT_EQ(event.TWMessage, MSG_NULL) << "the source answered";

    TW_USERINTERFACE ui{0, 0, nullptr};
    ASSERT_EQ(Call(&alpha, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
    EXPECT_EQ(Call(nullptr, DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event), TWRC_DSEVENT);
    EXPECT_EQ(event.TWMessage, MSG_XFERREADY);
    event.TWMessage = 0;
    EXPECT_EQ(Call(&alpha, DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event), TWRC_DSEVENT);
    EXPECT_EQ(event.TWMessage, MSG_XFERREADY);

    // An enabled source refuses to close; the manager passes that on and stays in state 4.
    EXPECT_EQ(Identity(MSG_CLOSEDS, &alpha), Failed(TWCC_SEQERROR));
    EXPECT_EQ(CloseDsm(), Failed(TWCC_SEQERROR));
    ASSERT_EQ(Call(&alpha, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_SUCCESS);
    EXPECT_EQ(Identity(MSG_CLOSEDS, &alpha), kOk);
    EXPECT_EQ(CloseDsm(), kOk);
}

TEST_F(DsmTest, CallsFromSeveralThreads) {
    InstallSources();
    ASSERT_EQ(OpenDsm(), kOk);
    std::atomic<int> wrong{0};
    auto enumerate = [&] {
        HMODULE dsm = LoadLibrary(VYR_BINARY_DIR "/lib/Twain_32.dll");
        auto entry = reinterpret_cast<DSMENTRYPROC>(GetProcAddress(dsm, "DSM_Entry"));
        TW_IDENTITY app = m_app;
        for (int i = 0; i < 200; ++i) {
            TW_IDENTITY id{};
            const TW_UINT16 rc =
                entry(&app, nullptr, DG_CONTROL, DAT_IDENTITY, i % 3 ? MSG_GETNEXT : MSG_GETFIRST, &id);
            if (rc == TWRC_SUCCESS ? Name(id) != kAlpha && Name(id) != kBeta : rc != TWRC_ENDOFLIST) ++wrong;
        }
        FreeLibrary(dsm);
    };
    auto openAndClose = [&](const char* name) {
        TW_IDENTITY app = m_app;
        for (int i = 0; i < 50; ++i) {
            TW_IDENTITY id = Named(name);
            if (m_entry(&app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &id) == TWRC_SUCCESS &&
                m_entry(&app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &id) != TWRC_SUCCESS)
                ++wrong;
        }
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i) threads.emplace_back(enumerate);
    threads.emplace_back(openAndClose, kAlpha);
    threads.emplace_back(openAndClose, kBeta);
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(wrong, 0);
    Condition();  // the refused opens of the race
    EXPECT_EQ(CloseDsm(), kOk) << "every open source was closed again";
}

}  // namespace
