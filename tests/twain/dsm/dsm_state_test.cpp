// The manager's state machine, its status and its answers to bad arguments.
#include "dsm_fixture.h"

namespace {

TEST_F(DsmTest, ExportsDsmEntryByNameAndOrdinal) {
    EXPECT_EQ(GetProcAddress(m_dsm, "DSM_Entry"), reinterpret_cast<void*>(m_entry));
}

enum class Dest { None, OpenSource, Unknown };
enum class Data { Parent, Identity, OpenIdentity, Status, Event, Capability };

struct StateCase {
    const char* name;
    TW_UINT32 dg;
    TW_UINT16 dat;
    TW_UINT16 msg;
    Dest dest;
    Data data;
    Outcome inState[3];  // in states 2, 3 and 4
};

constexpr Outcome kSeq = Failed(TWCC_SEQERROR);
constexpr Outcome kNotDsEvent{TWRC_NOTDSEVENT, TWCC_SUCCESS};

// State 4 has "Alpha Test Source" open; a plain identity in MSG_OPENDS asks
// for the default source.
const StateCase kStateCases[] = {
    {"MSG_OPENDSM", DG_CONTROL, DAT_PARENT, MSG_OPENDSM, Dest::None, Data::Parent, {kOk, kSeq, kSeq}},
    {"MSG_CLOSEDSM", DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, Dest::None, Data::Parent, {kSeq, kOk, kSeq}},
    {"DAT_PARENT/MSG_GET",
     DG_CONTROL,
     DAT_PARENT,
     MSG_GET,
     Dest::None,
     Data::Parent,
     {kSeq, Failed(TWCC_BADPROTOCOL), Failed(TWCC_BADPROTOCOL)}},
    {"MSG_GETFIRST", DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, Dest::None, Data::Identity, {kSeq, kOk, kOk}},
    {"MSG_GETNEXT", DG_CONTROL, DAT_IDENTITY, MSG_GETNEXT, Dest::None, Data::Identity, {kSeq, kOk, kOk}},
    {"MSG_GETDEFAULT", DG_CONTROL, DAT_IDENTITY, MSG_GETDEFAULT, Dest::None, Data::Identity, {kSeq, kOk, kOk}},
    {"MSG_USERSELECT", DG_CONTROL, DAT_IDENTITY, MSG_USERSELECT, Dest::None, Data::Identity, {kSeq, kOk, kOk}},
    {"MSG_OPENDS",
     DG_CONTROL,
     DAT_IDENTITY,
     MSG_OPENDS,
     Dest::None,
     Data::Identity,
     {kSeq, kOk, Failed(TWCC_MAXCONNECTIONS)}},
    {"MSG_CLOSEDS", DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, Dest::None, Data::OpenIdentity, {kSeq, kSeq, kOk}},
    {"DAT_IDENTITY/MSG_GET",
     DG_CONTROL,
     DAT_IDENTITY,
     MSG_GET,
     Dest::None,
     Data::Identity,
     {kSeq, Failed(TWCC_BADPROTOCOL), Failed(TWCC_BADPROTOCOL)}},
    {"DAT_STATUS", DG_CONTROL, DAT_STATUS, MSG_GET, Dest::None, Data::Status, {kOk, kOk, kOk}},
    {"MSG_PROCESSEVENT",
     DG_CONTROL,
     DAT_EVENT,
     MSG_PROCESSEVENT,
     Dest::None,
     Data::Event,
     {kSeq, kNotDsEvent, kNotDsEvent}},
    {"capability to the open source",
     DG_CONTROL,
     DAT_CAPABILITY,
     MSG_GET,
     Dest::OpenSource,
     Data::Capability,
     {kSeq, Failed(TWCC_BADDEST), kOk}},
    {"capability to an unknown source",
     DG_CONTROL,
     DAT_CAPABILITY,
     MSG_GET,
     Dest::Unknown,
     Data::Capability,
     {kSeq, Failed(TWCC_BADDEST), Failed(TWCC_BADDEST)}},
    {"capability without destination",
     DG_CONTROL,
     DAT_CAPABILITY,
     MSG_GET,
     Dest::None,
     Data::Capability,
     {kSeq, Failed(TWCC_BADDEST), Failed(TWCC_BADDEST)}},
    {"image info without destination",
     DG_IMAGE,
     DAT_IMAGEINFO,
     MSG_GET,
     Dest::None,
     Data::Capability,
     {kSeq, Failed(TWCC_BADDEST), Failed(TWCC_BADDEST)}},
};

TEST_F(DsmTest, StateMachine) {
    InstallSources();
    ASSERT_EQ(OpenDsm(), kOk);
    const TW_IDENTITY alpha = OpenDs(kAlpha);
    ResetSession();

    for (const StateCase& c : kStateCases) {
        for (int state = 2; state <= 4; ++state) {
            SCOPED_TRACE(std::string(c.name) + " in state " + std::to_string(state));
            if (state >= 3) {
                ASSERT_EQ(OpenDsm(), kOk);
            }
            if (state == 4) OpenDs(kAlpha);

            HWND parent = nullptr;
            TW_IDENTITY identity{};
            TW_IDENTITY open = alpha;
            TW_STATUS status{};
            TW_EVENT event{};
            TW_CAPABILITY cap{ICAP_XRESOLUTION, TWON_DONTCARE16, nullptr};
            TW_IDENTITY unknown{};
            unknown.Id = 99;
            // In the order of Data.
            TW_MEMREF const byKind[] = {&parent, &identity, &open, &status, &event, &cap};
            TW_MEMREF data = byKind[static_cast<int>(c.data)];
            TW_IDENTITY* dest = c.dest == Dest::OpenSource ? &open : c.dest == Dest::Unknown ? &unknown : nullptr;
            EXPECT_EQ(Try(dest, c.dg, c.dat, c.msg, data), c.inState[state - 2]);
            ResetSession();
        }
    }
}

TEST_F(DsmTest, OpenDsmAssignsTheApplicationIdAndCloseDsmWaitsForTheSource) {
    InstallSources();
    m_app.Id = 0;
    ASSERT_EQ(OpenDsm(), kOk);
    EXPECT_NE(m_app.Id, 0u);
    const TW_IDENTITY alpha = OpenDs(kAlpha);
    EXPECT_NE(alpha.Id, m_app.Id) << "the application's identity names no source";
    EXPECT_EQ(CloseDsm(), kSeq) << "a source is still open";
    TW_IDENTITY close = alpha;
    EXPECT_EQ(Identity(MSG_CLOSEDS, &close), kOk);
    EXPECT_EQ(CloseDsm(), kOk);
    EXPECT_EQ(CloseDsm(), kSeq);
    EXPECT_EQ(OpenDsm(), kOk) << "the manager opens again after a close";
}

TEST_F(DsmTest, StatusHoldsTheLastFailureUntilRead) {
    InstallSources();
    // In state 2 too: that is how an application learns why MSG_OPENDSM failed.
    EXPECT_EQ(Call(nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, nullptr), TWRC_FAILURE);
    EXPECT_EQ(Condition(), TWCC_SEQERROR);
    EXPECT_EQ(Condition(), TWCC_SUCCESS) << "reading the status resets it";

    ASSERT_EQ(OpenDsm(), kOk);
    HWND parent = nullptr;
    EXPECT_EQ(Call(nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &parent), TWRC_FAILURE);
    TW_IDENTITY id{};
    EXPECT_EQ(Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, &id), TWRC_SUCCESS);
    EXPECT_EQ(Condition(), TWCC_SEQERROR) << "a success in between does not clear it";
    EXPECT_EQ(Condition(), TWCC_SUCCESS);

    EXPECT_EQ(Call(nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &parent), TWRC_FAILURE);
    id = Named("No Such Source");
    EXPECT_EQ(Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &id), TWRC_FAILURE);
    EXPECT_EQ(Condition(), TWCC_NODS) << "the last failure counts";
}

struct BadArgumentCase {
    const char* name;
    int state;
    bool nullOrigin;
    TW_UINT32 dg;
    TW_UINT16 dat;
    TW_UINT16 msg;
};

const BadArgumentCase kBadArguments[] = {
    {"null origin, manager closed", 2, true, DG_CONTROL, DAT_PARENT, MSG_OPENDSM},
    {"null origin, manager open", 3, true, DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST},
    {"MSG_OPENDSM without parent", 2, false, DG_CONTROL, DAT_PARENT, MSG_OPENDSM},
    {"MSG_GETFIRST", 3, false, DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST},
    {"MSG_GETNEXT", 3, false, DG_CONTROL, DAT_IDENTITY, MSG_GETNEXT},
    {"MSG_GETDEFAULT", 3, false, DG_CONTROL, DAT_IDENTITY, MSG_GETDEFAULT},
    {"MSG_USERSELECT", 3, false, DG_CONTROL, DAT_IDENTITY, MSG_USERSELECT},
    {"MSG_OPENDS", 3, false, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS},
    {"MSG_CLOSEDS", 4, false, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS},
    {"DAT_STATUS", 3, false, DG_CONTROL, DAT_STATUS, MSG_GET},
};

TEST_F(DsmTest, NullArgumentsAreRefusedAsBadValues) {
    InstallSources();
    for (const BadArgumentCase& c : kBadArguments) {
        SCOPED_TRACE(c.name);
        if (c.state >= 3) {
            ASSERT_EQ(OpenDsm(), kOk);
        }
        if (c.state == 4) OpenDs(kAlpha);
        const TW_UINT16 rc = m_entry(c.nullOrigin ? nullptr : &m_app, nullptr, c.dg, c.dat, c.msg, nullptr);
        EXPECT_EQ((Outcome{rc, Condition()}), Failed(TWCC_BADVALUE));
        ResetSession();
    }
}

TEST_F(DsmTest, AMissingSourceFolderMeansNoSources) {
    ASSERT_FALSE(std::filesystem::exists(SourceDir()));
    ASSERT_EQ(OpenDsm(), kOk);
    EXPECT_EQ(Enumerate(3), (std::vector<std::string>{"ENDOFLIST", "ENDOFLIST", "ENDOFLIST"}));
    TW_IDENTITY id{};
    EXPECT_EQ(Identity(MSG_GETDEFAULT, &id), Failed(TWCC_NODS));
    EXPECT_EQ(Identity(MSG_USERSELECT, &id), Failed(TWCC_NODS));
    EXPECT_EQ(Identity(MSG_OPENDS, &id), Failed(TWCC_NODS));
    EXPECT_EQ(CloseDsm(), kOk);
}

}  // namespace
