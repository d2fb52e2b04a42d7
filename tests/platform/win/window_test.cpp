// Window classes and windows: creation, destruction, handles, window data,
// text, geometry; cursors.
#include <unistd.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "win_test_support.h"

namespace {

// Drives windows through creation, messages, geometry changes and destruction, then checks what
// their procedure logged and what the query calls return. The usual path is a ScopedClass, a
// Recorder handed to CreateWindowEx as creation parameter, an optional handler on the recorder
// that overrides single answers, and a comparison of the log with an expected list. A window keeps
// a raw pointer to its recorder and handlers capture locals by reference, so windows have to be
// gone before the test's locals are. A live window would also keep its class from being
// unregistered. The cursor test at the end needs no window and stands outside the fixture.
class WindowTest : public WinTest {};

// A copy of the CREATESTRUCT fields taken while the message is handled. The two names are
// std::string because the struct only lends its pointers for the duration of the call.
struct CreateSeen {
    void* params;
    std::string name;
    std::string className;
    int x, y, cx, cy;
    LONG style;
    DWORD exStyle;
    HWND parent;
    HMENU menu;
};

TEST_F(WindowTest, CreationSendsNcCreateAndCreateWithTheCallersValues) {
    ScopedClass cls;
    Recorder rec;
    std::vector<CreateSeen> seen;
    // Runs inside CreateWindowEx, before it returns a handle. It builds strings from lpszName and
    // lpszClass, so it suits only windows created with real string pointers for both.
    rec.handler = [&](HWND, UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
        if (message == WM_NCCREATE || message == WM_CREATE) {
            const auto* cs = reinterpret_cast<const CREATESTRUCT*>(lParam);
            seen.push_back({cs->lpCreateParams, cs->lpszName, cs->lpszClass, cs->x, cs->y, cs->cx, cs->cy,
                            cs->style, cs->dwExStyle, cs->hwndParent, cs->hMenu});
        }
        // No answer means DefWindowProc replies to both messages, which lets creation go on and
        // stores the title.
        return std::nullopt;
    };
    HWND hwnd = CreateWindowEx(WS_EX_ACCEPTFILES, cls.name(), "Preview", WS_OVERLAPPEDWINDOW, 10, 20, 300, 200,
                               nullptr, nullptr, nullptr, &rec);
    ASSERT_NE(hwnd, nullptr);
    // The comparison is exact: any further message sent during creation, such as a WM_SIZE, would
    // fail it.
    EXPECT_EQ(rec.Messages(), (std::vector<UINT>{WM_NCCREATE, WM_CREATE}));
    ASSERT_EQ(seen.size(), 2u);
    for (const auto& s : seen) {
        EXPECT_EQ(s.params, &rec);
        EXPECT_EQ(s.name, "Preview");
        EXPECT_EQ(s.className, cls.name());
        EXPECT_EQ(std::make_pair(s.x, s.y), std::make_pair(10, 20));
        EXPECT_EQ(std::make_pair(s.cx, s.cy), std::make_pair(300, 200));
        EXPECT_EQ(static_cast<DWORD>(s.style), WS_OVERLAPPEDWINDOW);
        EXPECT_EQ(s.exStyle, WS_EX_ACCEPTFILES);
        EXPECT_EQ(s.parent, nullptr);
    }
    EXPECT_TRUE(IsWindow(hwnd));
    char title[32];
    // The result counts characters without the terminator: "Preview" gives 7.
    EXPECT_EQ(GetWindowText(hwnd, title, sizeof title), 7);
    EXPECT_STREQ(title, "Preview") << "DefWindowProc took the name at WM_NCCREATE";
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_STYLE)), WS_OVERLAPPEDWINDOW);
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_EXSTYLE)), WS_EX_ACCEPTFILES);
    RECT r{};
    ASSERT_TRUE(GetWindowRect(hwnd, &r));
    EXPECT_EQ(std::make_pair(r.left, r.top), std::make_pair(10, 20));
    // Right and bottom are exclusive edges: 10 + 300 = 310 and 20 + 200 = 220.
    EXPECT_EQ(std::make_pair(r.right, r.bottom), std::make_pair(310, 220));
    ASSERT_TRUE(GetClientRect(hwnd, &r));
    // The client area equals the full 300 x 200, so no frame or caption is taken off even for
    // WS_OVERLAPPEDWINDOW.
    EXPECT_EQ(std::make_pair(r.right, r.bottom), std::make_pair(300, 200));
    DWORD pid = 0;
    // One call gives two results: the creating thread as return value and the process through the
    // pointer.
    EXPECT_EQ(GetWindowThreadProcessId(hwnd, &pid), GetCurrentThreadId());
    EXPECT_EQ(pid, static_cast<DWORD>(::getpid()));

    // A recorder without a handler, because the window below has a null title and the handler
    // above would build a std::string from it.
    Recorder plain;
    // MAKEINTATOM puts the atom where the class name pointer goes, so this covers lookup by atom
    // as well as the default size.
    HWND byAtom = CreateWindowEx(0, MAKEINTATOM(cls.atom()), nullptr, 0, CW_USEDEFAULT, 0, CW_USEDEFAULT, 0,
                                 nullptr, nullptr, nullptr, &plain);
    ASSERT_NE(byAtom, nullptr);
    ASSERT_TRUE(GetClientRect(byAtom, &r));
    EXPECT_GT(r.right, 0) << "CW_USEDEFAULT gives a usable size";
    DestroyWindow(byAtom);
    DestroyWindow(hwnd);
}

TEST_F(WindowTest, ARefusedCreationGivesNullAndLeavesNoWindow) {
    struct Case {
        const char* name;
        UINT at;
        bool destroyItself;
        LRESULT answer;
        std::vector<UINT> messages;
    };
    // The stage of the refusal decides the clean-up. After WM_NCCREATE says 0 only WM_NCDESTROY
    // follows, while a failure at WM_CREATE brings WM_DESTROY first. The last row answers 0, which
    // normally accepts WM_CREATE, yet creation must still give null because the window is already
    // gone.
    const Case cases[] = {
        {"WM_CREATE returns -1", WM_CREATE, false, -1, {WM_NCCREATE, WM_CREATE, WM_DESTROY, WM_NCDESTROY}},
        {"WM_NCCREATE returns 0", WM_NCCREATE, false, 0, {WM_NCCREATE, WM_NCDESTROY}},
        {"destroys itself in WM_CREATE", WM_CREATE, true, 0, {WM_NCCREATE, WM_CREATE, WM_DESTROY, WM_NCDESTROY}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new class for each case, so that the unregistering below tells about this case's
        // window alone.
        auto cls = std::make_unique<ScopedClass>();
        Recorder rec;
        HWND seen = nullptr;
        rec.handler = [&](HWND hwnd, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
            // CreateWindowEx returns null here, so the procedure is the one place where the test
            // can learn the handle.
            seen = hwnd;
            if (message != c.at) return std::nullopt;
            // DestroyWindow sends its messages before it returns, so this handler is entered again
            // for WM_DESTROY and WM_NCDESTROY. Neither equals c.at, so the nested calls leave
            // through the test above and do not destroy again.
            if (c.destroyItself) {
                EXPECT_TRUE(DestroyWindow(hwnd));
            }
            return c.answer;
        };
        EXPECT_EQ(cls->Create(rec), nullptr);
        EXPECT_EQ(rec.Messages(), c.messages);
        ASSERT_NE(seen, nullptr);
        EXPECT_FALSE(IsWindow(seen));
        EXPECT_FALSE(PostMessage(seen, WM_USER, 0, 0));
        // Unregistering fails while a window of the class lives, which makes it a second check
        // besides IsWindow. The destructor's later call finds the class gone, and its result is
        // not looked at.
        EXPECT_TRUE(UnregisterClass(cls->name(), nullptr)) << "no window of the class is left";
    }
}

TEST_F(WindowTest, DestroyWindowTakesChildrenAndOwnedWindowsBetweenDestroyAndNcDestroy) {
    ScopedClass cls;
    Recorder rec;
    bool liveInNcDestroy = false;
    HWND parent = cls.Create(rec);
    // Installed after the parent exists, since it compares handles with it. It samples IsWindow
    // during the parent's last message, when the handle must still be valid.
    rec.handler = [&](HWND hwnd, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message == WM_NCDESTROY && hwnd == parent) liveInNcDestroy = IsWindow(hwnd) != 0;
        return std::nullopt;
    };
    HWND child = cls.Create(rec, parent, WS_CHILD | WS_VISIBLE);
    // The same argument means two things: with WS_CHILD it is the parent, with WS_POPUP or
    // WS_OVERLAPPED it is the owner. GetParent tells them apart below.
    HWND popup = cls.Create(rec, parent, WS_POPUP);
    HWND owned = cls.Create(rec, parent, WS_OVERLAPPED);
    ASSERT_TRUE(child && popup && owned);
    EXPECT_EQ(GetParent(child), parent);
    EXPECT_EQ(GetParent(popup), parent) << "the owner of a pop-up";
    EXPECT_EQ(GetParent(owned), nullptr) << "an owned top-level window has no parent";
    EXPECT_EQ(GetParent(parent), nullptr);
    // Drops the creation messages, so that the sequence below holds the destruction alone.
    rec.Clear();

    EXPECT_TRUE(DestroyWindow(parent));
    using Step = std::pair<HWND, UINT>;
    // Each dependent window finishes both of its messages before the next one starts, and the
    // parent's WM_NCDESTROY comes last. A parent can therefore still reach its own data while its
    // children go away.
    EXPECT_EQ(rec.Sequence(), (std::vector<Step>{{parent, WM_DESTROY},
                                                 {child, WM_DESTROY},
                                                 {child, WM_NCDESTROY},
                                                 {popup, WM_DESTROY},
                                                 {popup, WM_NCDESTROY},
                                                 {owned, WM_DESTROY},
                                                 {owned, WM_NCDESTROY},
                                                 {parent, WM_NCDESTROY}}));
    EXPECT_TRUE(liveInNcDestroy);
    for (HWND hwnd : {parent, child, popup, owned}) EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_FALSE(DestroyWindow(parent));
}

TEST_F(WindowTest, OnlyTheOwnerDestroysAndAnotherThreadAsksWithWmClose) {
    ScopedClass cls;
    Recorder rec;
    HWND hwnd = cls.Create(rec);
    // The join makes both calls finish before the checks below, so no further synchronisation is
    // needed.
    std::thread([&] {
        EXPECT_FALSE(DestroyWindow(hwnd));
        EXPECT_TRUE(PostMessage(hwnd, WM_CLOSE, 0, 0));
    }).join();
    EXPECT_TRUE(IsWindow(hwnd));
    // The posted WM_CLOSE waits in the queue of the thread that created the window. Nothing
    // happens to the window until that thread takes it out and dispatches it.
    EXPECT_EQ(rec.Count(WM_DESTROY), 0u);
    MSG m{};
    ASSERT_TRUE(PeekMessage(&m, hwnd, 0, 0, PM_REMOVE));
    DispatchMessage(&m);  // DefWindowProc destroys on WM_CLOSE
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(rec.Count(WM_NCDESTROY), 1u);
}

TEST_F(WindowTest, StaleAndMadeUpHandlesFailCleanly) {
    ScopedClass cls;
    Recorder rec;
    HWND stale = cls.Create(rec);
    // Leaves a posted message and a running timer on the window, so that destroying it has
    // something to clear away.
    PostMessage(stale, WM_USER, 0, 0);
    SetTimer(stale, 1, 10, nullptr);
    ASSERT_TRUE(DestroyWindow(stale));
    // Taken after the destruction, so the count already includes the creation and destruction
    // messages. Any later growth means that a procedure ran for a bad handle.
    const std::size_t calls = rec.Messages().size();

    const std::pair<const char*, HWND> handles[] = {
        {"destroyed", stale},
        {"odd value", reinterpret_cast<HWND>(std::uintptr_t{0x10001})},
        {"far away", reinterpret_cast<HWND>(std::uintptr_t{0xDEADBEEF0})},
        {"all ones", reinterpret_cast<HWND>(~std::uintptr_t{0})},
    };
    for (const auto& [name, bad] : handles) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(IsWindow(bad));
        EXPECT_FALSE(DestroyWindow(bad));
        EXPECT_EQ(SendMessage(bad, WM_USER, 1, 2), 0);
        EXPECT_FALSE(PostMessage(bad, WM_USER, 1, 2));
        EXPECT_EQ(GetWindowLongPtr(bad, GWLP_USERDATA), 0);
        EXPECT_EQ(GetWindowLongPtr(bad, GWLP_WNDPROC), 0);
        EXPECT_EQ(SetWindowLongPtr(bad, GWLP_USERDATA, 5), 0);
        EXPECT_FALSE(SetWindowText(bad, "x"));
        // Filled beforehand, so the empty text checked below proves that the failing call wrote a
        // terminator.
        char text[8] = "keep";
        EXPECT_EQ(GetWindowText(bad, text, sizeof text), 0);
        EXPECT_STREQ(text, "");
        EXPECT_EQ(GetParent(bad), nullptr);
        // The opposite rule to the text buffer: on failure the process id is left as it was, and
        // 77 shows it.
        DWORD pid = 77;
        EXPECT_EQ(GetWindowThreadProcessId(bad, &pid), 0u);
        EXPECT_EQ(pid, 77u);
        EXPECT_FALSE(MoveWindow(bad, 0, 0, 1, 1, 1));
        RECT r{};
        EXPECT_FALSE(GetWindowRect(bad, &r));
        EXPECT_FALSE(GetClientRect(bad, &r));
        MSG m{};
        // GetMessage has three outcomes, and -1 is the error. A loop that tests only for non-zero
        // would take it for a message.
        EXPECT_EQ(GetMessage(&m, bad, 0, 0), -1);
        EXPECT_FALSE(PeekMessage(&m, bad, 0, 0, PM_REMOVE));
        // Built by hand to reach DispatchMessage with a handle that no queue would deliver.
        MSG forged{bad, WM_USER, 0, 0, 0, {}};
        EXPECT_EQ(DispatchMessage(&forged), 0);
        EXPECT_EQ(SetTimer(bad, 1, 10, nullptr), 0u);
        EXPECT_FALSE(KillTimer(bad, 1));
        EXPECT_EQ(CreateWindowEx(0, cls.name(), "", WS_CHILD, 0, 0, 1, 1, bad, nullptr, nullptr, &rec), nullptr)
            << "no parent to attach to";
    }
    EXPECT_EQ(rec.Messages().size(), calls) << "no procedure ran for a dead handle";
    MSG m{};
    // Without a window filter this would also return a WM_TIMER, so it covers the timer set above
    // as well as the posted message.
    EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) << "its posted message went with it";

    std::set<HWND> fresh;
    // Each window is destroyed before the next is created, which invites reuse of its slot. A
    // handle given out twice would leave fewer than 50 entries in the set.
    for (int i = 0; i < 50; ++i) {
        HWND hwnd = cls.Create(rec);
        fresh.insert(hwnd);
        DestroyWindow(hwnd);
    }
    EXPECT_EQ(fresh.size(), 50u);
    EXPECT_EQ(fresh.count(stale), 0u) << "a handle is not handed out again";
}

TEST_F(WindowTest, ClassNamesAreUniqueWithoutRegardToCase) {
    WNDCLASS wc{};
    wc.lpfnWndProc = RecordingProc;
    // RecordingProc stores the recorder pointer in the extra bytes at WM_NCCREATE, so a class that
    // uses it has to reserve them.
    wc.cbWndExtra = kWindowExtra;
    wc.lpszClassName = "VyrTestClassNames";
    const ATOM atom = RegisterClass(&wc);
    ASSERT_NE(atom, 0);
    // Differs from the registered class only in the case of its name, so the refusal can come from
    // nothing else.
    WNDCLASS same = wc;
    same.lpszClassName = "vyrtestclassNAMES";
    EXPECT_EQ(RegisterClass(&same), 0);

    // Each bad class is a copy of the valid one with one field spoilt. Those that keep a usable
    // name get a new one, so that they are not refused as duplicates.
    WNDCLASS noProc = wc;
    noProc.lpfnWndProc = nullptr;
    noProc.lpszClassName = "VyrTestNoProc";
    WNDCLASS noName = wc;
    noName.lpszClassName = nullptr;
    WNDCLASS emptyName = wc;
    emptyName.lpszClassName = "";
    WNDCLASS badExtra = wc;
    badExtra.lpszClassName = "VyrTestBadExtra";
    badExtra.cbWndExtra = -1;
    for (const WNDCLASS* bad : {&noProc, &noName, &emptyName, &badExtra}) EXPECT_EQ(RegisterClass(bad), 0);
    EXPECT_EQ(RegisterClass(nullptr), 0);

    Recorder rec;
    HWND hwnd = CreateWindowEx(0, "VYRTESTCLASSNAMES", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, &rec);
    ASSERT_NE(hwnd, nullptr);
    EXPECT_FALSE(UnregisterClass("VyrTestClassNames", nullptr)) << "a window of the class is alive";
    DestroyWindow(hwnd);
    // The atom names the class just as its string does. The second attempt, by name, then shows
    // that the class is gone under both.
    EXPECT_TRUE(UnregisterClass(MAKEINTATOM(atom), nullptr));
    EXPECT_FALSE(UnregisterClass("VyrTestClassNames", nullptr));
    EXPECT_EQ(CreateWindowEx(0, "VyrTestClassNames", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, &rec),
              nullptr);
    EXPECT_EQ(CreateWindowEx(0, "VyrTestNeverRegistered", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, &rec),
              nullptr);
    ScopedClass cls;
    EXPECT_EQ(CreateWindowEx(0, cls.name(), "", WS_CHILD, 0, 0, 1, 1, nullptr, nullptr, nullptr, &rec), nullptr)
        << "a child needs a parent";
}

// The procedure that AddOneProc passes on to. A window procedure is a plain function pointer and
// cannot capture, so this has to be a global, set before the subclassed window gets its next
// message.
WNDPROC g_replaced = nullptr;

// Runs the replaced procedure first and changes only the WM_USER result. Other answers pass
// through untouched, so the window still works and is destroyed normally.
LRESULT AddOneProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    const LRESULT r = CallWindowProc(g_replaced, hwnd, message, wParam, lParam);
    return message == WM_USER ? r + 1 : r;
}

TEST_F(WindowTest, WindowDataAndSubclassing) {
    ScopedClass cls;
    Recorder rec;
    // Echoes wParam, which gives the subclassing checks below a result that they can predict.
    rec.handler = [](HWND, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
        if (message == WM_USER) return static_cast<LRESULT>(wParam);
        return std::nullopt;
    };
    HWND hwnd = cls.Create(rec);
    // SetWindowLongPtr returns the previous value, so 0 here is the initial content and the next
    // call returns 1234.
    EXPECT_EQ(SetWindowLongPtr(hwnd, GWLP_USERDATA, 1234), 0);
    EXPECT_EQ(SetWindowLongPtr(hwnd, GWLP_USERDATA, -5), 1234);
    EXPECT_EQ(GetWindowLongPtr(hwnd, GWLP_USERDATA), -5);

    // Extra bytes: the recorder sits at 0, a whole LONG_PTR fits at 8, not at 12.
    EXPECT_EQ(GetWindowLongPtr(hwnd, kRecorderOffset), reinterpret_cast<LONG_PTR>(&rec));
    EXPECT_EQ(SetWindowLongPtr(hwnd, 8, 77), 0);
    EXPECT_EQ(GetWindowLongPtr(hwnd, 8), 77);
    // With an 8-byte LONG_PTR the window has 2 * 8 = 16 extra bytes. A value at 12 would end at
    // 20, so the write is refused and the read gives 0.
    EXPECT_EQ(SetWindowLongPtr(hwnd, 12, 1), 0);
    EXPECT_EQ(GetWindowLongPtr(hwnd, 12), 0);
    EXPECT_EQ(GetWindowLongPtr(hwnd, -99), 0);

    // The returned old procedure is stored at once, because AddOneProc calls through g_replaced on
    // the next message.
    g_replaced = reinterpret_cast<WNDPROC>(SetWindowLongPtr(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AddOneProc)));
    EXPECT_EQ(g_replaced, &RecordingProc);
    EXPECT_EQ(GetWindowLongPtr(hwnd, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&AddOneProc));
    // The handler echoes 41 and AddOneProc makes it 42.
    EXPECT_EQ(SendMessage(hwnd, WM_USER, 41, 0), 42) << "the new procedure chains to the old one";
    EXPECT_EQ(SetWindowLongPtr(hwnd, GWLP_WNDPROC, 0), 0) << "a null procedure is refused";
    // 1 becomes 2, so AddOneProc is still installed after the refused null.
    EXPECT_EQ(SendMessage(hwnd, WM_USER, 1, 0), 2);

    EXPECT_EQ(static_cast<DWORD>(SetWindowLongPtr(hwnd, GWL_STYLE, static_cast<LONG_PTR>(WS_POPUP))),
              WS_OVERLAPPEDWINDOW);
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_STYLE)), WS_POPUP);
    DestroyWindow(hwnd);
}

TEST_F(WindowTest, TextIsCutToTheBufferLikeWin32) {
    ScopedClass cls;
    Recorder rec;
    HWND hwnd = cls.Create(rec);
    EXPECT_TRUE(SetWindowText(hwnd, "Preview - plan.tif"));
    EXPECT_EQ(rec.Count(WM_SETTEXT), 1u);
    // Room for seven characters and the terminator, which cuts "Preview - plan.tif" (18
    // characters) after "Preview".
    char small[8];
    EXPECT_EQ(GetWindowText(hwnd, small, sizeof small), 7);
    EXPECT_STREQ(small, "Preview");
    char whole[64];
    EXPECT_EQ(GetWindowText(hwnd, whole, sizeof whole), 18);
    EXPECT_STREQ(whole, "Preview - plan.tif");
    // With a size of 0 there is not even room for a terminator, and the count is 0.
    EXPECT_EQ(GetWindowText(hwnd, whole, 0), 0);
    EXPECT_TRUE(SetWindowText(hwnd, nullptr));
    EXPECT_EQ(GetWindowText(hwnd, whole, sizeof whole), 0);

    // A procedure that keeps its own text decides what is read.
    rec.handler = [](HWND, UINT message, WPARAM size, LPARAM buffer) -> std::optional<LRESULT> {
        if (message != WM_GETTEXT) return std::nullopt;
        // strncpy fills the rest of the buffer with zeros, so "own" is terminated as long as size
        // is above 3; here it is 64.
        std::strncpy(reinterpret_cast<char*>(buffer), "own", size);
        // GetWindowText hands back this answer as its length, so it has to match the text written.
        return 3;
    };
    EXPECT_EQ(GetWindowText(hwnd, whole, sizeof whole), 3);
    EXPECT_STREQ(whole, "own");
    DestroyWindow(hwnd);
}

TEST_F(WindowTest, MoveWindowKeepsTheRectAndReportsWhatChanged) {
    ScopedClass cls;
    Recorder rec;
    HWND hwnd = cls.Create(rec);  // at 10,20, 300 x 200
    struct Case {
        int x, y, w, h;
        std::vector<std::pair<UINT, LPARAM>> sent;
    };
    // The rows build on each other: each starts from the rectangle that the row before left, and
    // the first from 10,20 and 300 x 200. Reordering them changes which messages are due. The last
    // row repeats the one before and so expects none.
    const Case cases[] = {
        {5, 6, 320, 240, {{WM_MOVE, MAKELPARAM(5, 6)}, {WM_SIZE, MAKELPARAM(320, 240)}}},
        {5, 6, 640, 240, {{WM_SIZE, MAKELPARAM(640, 240)}}},
        {0, 0, 640, 240, {{WM_MOVE, MAKELPARAM(0, 0)}}},
        {0, 0, 640, 240, {}},
    };
    for (const auto& c : cases) {
        // Keeps one row's messages from counting for the next.
        rec.Clear();
        ASSERT_TRUE(MoveWindow(hwnd, c.x, c.y, c.w, c.h, 1));
        std::vector<std::pair<UINT, LPARAM>> sent;
        // Collects by message and not by time, so WM_MOVE comes first in the list whatever order
        // they were sent in.
        for (UINT message : {WM_MOVE, WM_SIZE})
            for (const auto& r : rec.Of(message)) sent.emplace_back(message, r.lParam);
        EXPECT_EQ(sent, c.sent) << c.x << "," << c.y << " " << c.w << "x" << c.h;
        RECT r{};
        ASSERT_TRUE(GetWindowRect(hwnd, &r));
        EXPECT_EQ(r.left, c.x);
        EXPECT_EQ(r.top, c.y);
        EXPECT_EQ(r.right - r.left, c.w);
        EXPECT_EQ(r.bottom - r.top, c.h);
    }
    DestroyWindow(hwnd);
}

TEST(Cursor, SystemCursorsAreRecordedAsCurrent) {
    // With a null instance the system cursors are meant, and the second load of IDC_WAIT below has
    // to return the same handle.
    HCURSOR wait = LoadCursor(nullptr, IDC_WAIT);
    HCURSOR arrow = LoadCursor(nullptr, IDC_ARROW);
    ASSERT_NE(wait, nullptr);
    ASSERT_NE(arrow, nullptr);
    EXPECT_NE(wait, arrow);
    EXPECT_EQ(LoadCursor(nullptr, IDC_WAIT), wait);
    // These are the values of IDC_WAIT and IDC_ARROW, which are integer identifiers in the form of
    // string pointers.
    EXPECT_EQ(GetCursorId(wait), 32514u);
    EXPECT_EQ(GetCursorId(arrow), 32512u);
    EXPECT_EQ(LoadCursor(nullptr, MAKEINTRESOURCE(1)), nullptr);
    // The spelled-out name is an ordinary string and not the integer identifier, so it finds no
    // cursor.
    EXPECT_EQ(LoadCursor(nullptr, "IDC_ARROW"), nullptr);

    // The current cursor outlives the test, so the old one is kept and put back at the end.
    const HCURSOR before = SetCursor(wait);
    EXPECT_EQ(GetCursor(), wait);
    // SetCursor returns the cursor it replaces, here the wait cursor. For the made-up handle below
    // it returns null and leaves the arrow in place.
    EXPECT_EQ(SetCursor(arrow), wait);
    const auto madeUp = reinterpret_cast<HCURSOR>(std::uintptr_t{0x1234});
    EXPECT_EQ(SetCursor(madeUp), nullptr);
    EXPECT_EQ(GetCursorId(madeUp), 0u);
    EXPECT_EQ(GetCursor(), arrow) << "a made-up cursor changes nothing";
    SetCursor(before);
}

}  // namespace
