#include <cstring>

#include "ui_test_support.h"

namespace {

using DialogTest = UiTest;

// The number dialog: 1000 starts with "7", selected; OK takes a number from
// 1 to 100 and stays open otherwise.
INT_PTR NumberDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM /*lParam*/) {
    switch (message) {
    case WM_INITDIALOG:
        SetDlgItemInt(dialog, 1000, 7, FALSE);
        // 0 to -1 selects the whole text; for the one character "7" the first test reads this back
        // as {0, 1}.
        SendDlgItemMessage(dialog, 1000, EM_SETSEL, 0, -1);
        SetFocus(GetDlgItem(dialog, 1000));
        // FALSE keeps the focus set here; TRUE would let the dialog manager choose the control.
        return FALSE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) {
            BOOL ok = FALSE;
            // A failed conversion also gives 0, so ok tells it from a typed 0. The unsigned
            // reading refuses "-5".
            const UINT v = GetDlgItemInt(dialog, 1000, &ok, FALSE);
            // The range starts at 1, which leaves 0 free to mean Cancel.
            if (ok && v >= 1 && v <= 100) EndDialog(dialog, static_cast<INT_PTR>(v));
            return TRUE;
        }
        if (LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, 0);
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

TEST_F(DialogTest, ModalDialogComesUpFromItsTemplateAndEndsWithItsResult) {
    HWND owner = MakeWindow(300, 200);
    ScriptDialogs({TypeAndPress(1000, "42", {IDOK})});
    EXPECT_EQ(DialogBoxParam(Module(), MAKEINTRESOURCE(20), owner, NumberDialogProc, 0), 42);
    const auto shown = TakeShownDialogs();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].templateId, 20);
    EXPECT_EQ(shown[0].initialFocus, 1000);
    EXPECT_EQ(shown[0].initialSelections, (std::vector<std::pair<int, std::pair<int, int>>>{{1000, {0, 1}}}));
    EXPECT_EQ(shown[0].initialTexts[1], (std::pair<int, std::string>{1000, "7"}));
    EXPECT_TRUE(IsWindowEnabled(owner));
}

struct EntryCase {
    const char* text;
    bool accepted;
};

TEST_F(DialogTest, JunkInAnEditIsRefusedAndTheDialogStaysOpen) {
    // 4294967297 is 2^32 + 1: cut to 32 bits it would become 1 and pass the range check, so the
    // conversion itself has to report the overflow. Blanks around a number are allowed, trailing
    // letters are not.
    const EntryCase cases[] = {{"0", false},    {"101", false},  {"1", true},      {"100", true},
                               {" 12 ", true},  {"12abc", false}, {"-5", false},    {"", false},
                               {"99999999999", false}, {"4294967297", false}, {"0x10", false}};
    for (const EntryCase& c : cases) {
        SCOPED_TRACE(c.text);
        ScriptDialogs({TypeAndPress(1000, c.text, {IDOK})});
        const INT_PTR r = DialogBoxParam(Module(), MAKEINTRESOURCE(20), nullptr, NumberDialogProc, 0);
        const auto shown = TakeShownDialogs();
        // One dialog per pass holds only if TakeShownDialogs empties the record each time.
        ASSERT_EQ(shown.size(), 1u);
        ASSERT_EQ(shown[0].openAfterPress.size(), 1u);
        EXPECT_EQ(shown[0].openAfterPress[0], !c.accepted);
        // Refused, the script's end closes it: Cancel.
        if (!c.accepted) {
            EXPECT_EQ(r, 0);
        }
    }
}

// The list dialog: the rows "a", "bb" and "ccc", "bb" selected; OK or a double
// click ends it with the selected row + 1; the notifications are counted.
struct ListRun {
    int changes = 0;
    int doubleClicks = 0;
};
INT_PTR ListDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        SetWindowLongPtr(dialog, GWLP_USERDATA, lParam);
        for (const char* row : {"a", "bb", "ccc"})
            SendDlgItemMessage(dialog, 1300, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(row));
        SendDlgItemMessage(dialog, 1300, LB_SETCURSEL, 1, 0);
        return TRUE;
    }
    if (message != WM_COMMAND) return FALSE;
    auto* run = reinterpret_cast<ListRun*>(GetWindowLongPtr(dialog, GWLP_USERDATA));
    if (LOWORD(wParam) == 1300 && HIWORD(wParam) == LBN_SELCHANGE) ++run->changes;
    if (LOWORD(wParam) == 1300 && HIWORD(wParam) == LBN_DBLCLK) ++run->doubleClicks;
    if (LOWORD(wParam) == IDOK || (LOWORD(wParam) == 1300 && HIWORD(wParam) == LBN_DBLCLK))
        EndDialog(dialog, SendDlgItemMessage(dialog, 1300, LB_GETCURSEL, 0, 0) + 1);
    return TRUE;
}

TEST_F(DialogTest, AListKeepsItsRowsAndTellsWhichTheUserPicked) {
    std::vector<std::string> rows;
    std::string text;
    LRESULT length = 0, outside = 0, below = 0, focus = 0;
    ScriptDialogs({[&](HWND dialog) {
        HWND list = GetDlgItem(dialog, 1300);
        rows = GetListItems(list);
        length = SendMessage(list, LB_GETTEXTLEN, 2, 0);
        char buffer[8] = "";
        SendMessage(list, LB_GETTEXT, 2, reinterpret_cast<LPARAM>(buffer));
        text = buffer;
        outside = SendMessage(list, LB_GETTEXTLEN, 3, 0);
        focus = GetFocus() == list;
        // An index outside the rows clears the selection and is refused.
        below = SendMessage(list, LB_SETCURSEL, 7, 0);
        EXPECT_EQ(GetListSelection(list), -1);
        DeliverListSelection(list, 5, false);  // no such row: nothing happens
        DeliverListSelection(list, 2, false);
        DeliverDialogCommand(dialog, IDOK);
    }});
    ListRun run;
    EXPECT_EQ(DialogBoxParam(Module(), MAKEINTRESOURCE(22), nullptr, ListDialogProc, reinterpret_cast<LPARAM>(&run)),
              3);
    EXPECT_EQ(rows, (std::vector<std::string>{"a", "bb", "ccc"}));
    EXPECT_EQ(length, 3);
    EXPECT_EQ(text, "ccc");
    EXPECT_EQ(outside, LB_ERR);
    EXPECT_EQ(below, LB_ERR);
    EXPECT_EQ(focus, 1);
    EXPECT_EQ(run.changes, 1);
    EXPECT_EQ(run.doubleClicks, 0);

    ScriptDialogs({[](HWND dialog) { DeliverListSelection(GetDlgItem(dialog, 1300), 0, true); }});
    ListRun clicked;
    EXPECT_EQ(
        DialogBoxParam(Module(), MAKEINTRESOURCE(22), nullptr, ListDialogProc, reinterpret_cast<LPARAM>(&clicked)), 1);
    EXPECT_EQ(clicked.changes, 1);
    EXPECT_EQ(clicked.doubleClicks, 1);
}

TEST_F(DialogTest, CloseIsCancelAndTheOwnerIsDisabledWhileItRuns) {
    HWND owner = MakeWindow(300, 200);
    // Starts as true so that a script that never ran fails the check below.
    bool ownerEnabledInside = true;
    ScriptDialogs({[&](HWND dialog) {
        ownerEnabledInside = IsWindowEnabled(owner) != 0;
        DeliverClose(dialog);
    }});
    // NumberDialogProc has no WM_CLOSE case, so the 0 has to come from its IDCANCEL branch.
    EXPECT_EQ(DialogBoxParam(Module(), MAKEINTRESOURCE(20), owner, NumberDialogProc, 0), 0);
    EXPECT_FALSE(ownerEnabledInside);
    EXPECT_TRUE(IsWindowEnabled(owner));
}

TEST_F(DialogTest, MissingTemplateOrModuleGivesMinusOne) {
    // -1 keeps a dialog that could not open apart from a cancelled one, which gives 0.
    EXPECT_EQ(DialogBoxParam(Module(), MAKEINTRESOURCE(99), nullptr, NumberDialogProc, 0), -1);
    EXPECT_EQ(DialogBoxParam(nullptr, MAKEINTRESOURCE(20), nullptr, NumberDialogProc, 0), -1);
    EXPECT_EQ(CreateDialogParam(nullptr, MAKEINTRESOURCE(21), nullptr, NumberDialogProc, 0), nullptr);
    EXPECT_TRUE(TakeShownDialogs().empty());
}

TEST_F(DialogTest, ModelessDialogShowsAtOnceAndKeepsItsIcon) {
    HWND dialog = CreateDialogParam(Module(), MAKEINTRESOURCE(21), nullptr,
                                    [](HWND d, UINT message, WPARAM, LPARAM) -> INT_PTR {
                                        if (message != WM_INITDIALOG) return FALSE;
                                        SetDlgItemText(d, 1210, "Out of memory");
                                        SendDlgItemMessage(d, 1216, WM_SETICON, ICON_BIG,
                                                           reinterpret_cast<LPARAM>(LoadIcon(nullptr, IDI_HAND)));
                                        return TRUE;
                                    },
                                    0);
    ASSERT_NE(dialog, nullptr);
    // No ShowWindow call comes before this, so creation has to show the dialog.
    EXPECT_TRUE(IsWindowVisible(dialog));
    EXPECT_EQ(GetSystemIconId(GetControlIcon(GetDlgItem(dialog, 1216))), 32513u);
    char text[64];
    GetDlgItemText(dialog, 1210, text, sizeof text);
    EXPECT_STREQ(text, "Out of memory");
    const auto shown = TakeShownDialogs();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].modeless);
    DestroyWindow(dialog);
    EXPECT_EQ(GetDlgItem(dialog, 1210), nullptr);
}

struct FileCase {
    const char* path;
    int extension;  // offset of the extension text
};

TEST_F(DialogTest, FileDialogReadsTheFiltersAndReportsWhereTheExtensionIs) {
    // Name and pattern alternate, each ended by a null; the literal's own terminator adds the
    // second null that ends the list.
    const char filters[] = "TIFF\0*.tif\0All\0*.*\0";
    // Offsets count from the start of the path: "/tmp/a.b/page" takes 13 characters, so the next
    // dot is at 13 and "tif" at 14. Without an extension the offset is the path's end, 13, and the
    // dot in "a.b" does not count.
    const FileCase cases[] = {{"/tmp/a.b/page.tif", 14}, {"/tmp/a.b/page", 13}, {"/tmp/page.", 10}};
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.path);
        ScriptFileChoices({FileDialogChoice{c.path, 2}});
        char file[260] = "";
        OPENFILENAME ofn{};
        ofn.lStructSize = sizeof ofn;
        ofn.lpstrFilter = filters;
        ofn.nFilterIndex = 1;
        ofn.lpstrFile = file;
        ofn.nMaxFile = sizeof file;
        ASSERT_TRUE(GetSaveFileName(&ofn));
        EXPECT_STREQ(file, c.path);
        EXPECT_EQ(ofn.nFileExtension, c.extension);
        EXPECT_EQ(ofn.nFilterIndex, 2u);
    }
    const auto requests = TakeFileRequests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_TRUE(requests[0].save);
    EXPECT_EQ(requests[0].filters,
              (std::vector<std::pair<std::string, std::string>>{{"TIFF", "*.tif"}, {"All", "*.*"}}));
    EXPECT_EQ(requests[0].filterIndex, 1u);
}

TEST_F(DialogTest, CancelledOrTooLongChoiceChangesNothing) {
    char file[8] = "keep";
    OPENFILENAME ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof file;
    ofn.nFilterIndex = 3;
    ScriptFileChoices({std::nullopt, FileDialogChoice{"/tmp/too-long-a-name.tif", 1}, FileDialogChoice{"/tmp/ab", 1}});
    EXPECT_FALSE(GetOpenFileName(&ofn));
    EXPECT_EQ(CommDlgExtendedError(), 0u);  // a cancel
    // Too long: refused and named, not cut to "/tmp/to".
    EXPECT_FALSE(GetOpenFileName(&ofn));
    EXPECT_EQ(CommDlgExtendedError(), FNERR_BUFFERTOOSMALL);
    EXPECT_EQ(CommDlgRefusedPath(), "/tmp/too-long-a-name.tif");
    EXPECT_STREQ(file, "keep");
    EXPECT_EQ(ofn.nFilterIndex, 3u);
    ofn.lStructSize = 76;  // another layout than ours
    EXPECT_FALSE(GetOpenFileName(&ofn));
    EXPECT_EQ(CommDlgExtendedError(), CDERR_STRUCTSIZE);
    EXPECT_EQ(CommDlgRefusedPath(), "");
    // A path that fits exactly, with its NUL, is taken.
    ofn.lStructSize = sizeof ofn;
    ASSERT_TRUE(GetOpenFileName(&ofn));
    EXPECT_STREQ(file, "/tmp/ab");
    EXPECT_EQ(CommDlgExtendedError(), 0u);
}

}  // namespace
