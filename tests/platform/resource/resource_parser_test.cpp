#include <gtest/gtest.h>

#include <string>

#include "platform/resource/resource.h"
#include "tests/platform/resource/module_holder.h"

namespace {

TEST(ResourceParser, StringTableDecodesIdsEscapesAndJoinedLiterals) {
    // Backslashes are doubled so that the parser, not the C++ compiler, decodes \t, \n, \" and
    // \x41, which becomes A. The mixed \r\n and \n endings and the comment between two literals
    // must not change the result.
    const auto m = Parse(
        "\xEF\xBB\xBF// byte order mark, then a comment\r\n"
        "STRINGTABLE\r\n"
        "{\r\n"
        "    4037, \"tab\\there\\nnext \\\"q\\\" back\\\\slash \\x41\"\r\n"
        "    0xE000, \"Vyr\" /* between */ \"Twain\"\r\n"
        "    0, \"\"\r\n"
        "}\n"
        "STRINGTABLE { 12201, \"日本語\" }\n");
    ASSERT_TRUE(m) << GetLastResourceError();
    EXPECT_EQ(FindString(m.get(), 4037), "tab\there\nnext \"q\" back\\slash A");
    EXPECT_EQ(FindString(m.get(), 0xE000), "VyrTwain");
    // An id defined with empty text gives an empty string, while an id that is not in the table,
    // such as 4038 below, gives nullopt. Callers can tell the two apart.
    EXPECT_EQ(FindString(m.get(), 0), "");
    EXPECT_EQ(FindString(m.get(), 12201), "日本語");
    EXPECT_EQ(FindString(m.get(), 4038), std::nullopt);
}

TEST(ResourceParser, MenuKeepsOrderNestingFlagsAndShortcutText) {
    // In a raw literal \t reaches the parser as two characters, so it is the parser that turns it
    // into the tab between label and shortcut.
    const auto m = Parse(R"(
        MENU 156
        {
            POPUP "&File"
            {
                MENUITEM "&Open...\tCtrl+O", 40018
                MENUITEM SEPARATOR
                POPUP "&Recent"
                {
                    MENUITEM "a&&b", 7, GRAYED, CHECKED
                }
            }
            MENUITEM "&Help", 9, CHECKED
        })");
    ASSERT_TRUE(m) << GetLastResourceError();
    const Menu* menu = FindMenu(m.get(), 156);
    ASSERT_NE(menu, nullptr);
    // Only the top level is counted here: the File popup and Help. The three entries of the popup
    // are held in its own children.
    ASSERT_EQ(menu->items.size(), 2u);
    const MenuItem& file = menu->items[0];
    EXPECT_EQ(file.kind, MenuItem::Kind::Popup);
    EXPECT_EQ(file.text, "&File");
    ASSERT_EQ(file.children.size(), 3u);
    EXPECT_EQ(file.children[0].id, 40018);
    // The item text is split at the tab: what comes before it is the label, what comes after it
    // the shortcut. An item without a tab, such as the nested one below, has an empty shortcut.
    EXPECT_EQ(file.children[0].Label(), "&Open...");
    EXPECT_EQ(file.children[0].Shortcut(), "Ctrl+O");
    EXPECT_EQ(file.children[1].kind, MenuItem::Kind::Separator);
    const MenuItem& nested = file.children[2].children.at(0);
    // The doubled ampersand is kept as written; the parser does not reduce it to the single one
    // that is meant to be shown.
    EXPECT_EQ(nested.text, "a&&b");
    EXPECT_TRUE(nested.grayed);
    EXPECT_TRUE(nested.checked);
    EXPECT_EQ(nested.Shortcut(), "");
    EXPECT_EQ(menu->items[1].kind, MenuItem::Kind::Command);
    EXPECT_FALSE(menu->items[1].grayed);
    EXPECT_TRUE(menu->items[1].checked);
    EXPECT_EQ(FindMenu(m.get(), 157), nullptr);
}

TEST(ResourceParser, AcceleratorKeyForms) {
    struct Case {
        const char* entry;
        BYTE fVirt;
        WORD key;
    };
    // A caret form is stored as its control code: O is 0x4F, less 0x40 gives 0x0F, and a
    // lower-case letter counts as its capital, so ^a gives 0x01. The flags may come in any order,
    // which is why VIRTKEY stands between SHIFT and ALT in one row.
    const Case cases[] = {
        {R"("O", 1, VIRTKEY, CONTROL)", FVIRTKEY | FCONTROL, 'O'},
        {R"("7", 1, VIRTKEY)", FVIRTKEY, '7'},
        {R"("^O", 1)", 0, 0x0F},
        {R"("^a", 1)", 0, 0x01},
        {R"("+", 1)", 0, '+'},
        {R"("+", 1, ASCII)", 0, '+'},
        {R"(VK_ADD, 1, VIRTKEY)", FVIRTKEY, 0x6B},
        {R"(VK_F1, 1, SHIFT, VIRTKEY, ALT)", FVIRTKEY | FSHIFT | FALT, 0x70},
        {R"(VK_DELETE, 1, VIRTKEY)", FVIRTKEY, 0x2E},
        {R"(0x2E, 1, VIRTKEY, CONTROL)", FVIRTKEY | FCONTROL, 0x2E},
    };
    for (const Case& c : cases) {
        // Each entry gets a table of its own, so a failure points at one key form and the
        // duplicate rule cannot interfere.
        const auto m = Parse(std::string("ACCELERATORS 157 { ") + c.entry + " }");
        ASSERT_TRUE(m) << c.entry << ": " << GetLastResourceError();
        const AcceleratorTable* t = FindAccelerators(m.get(), 157);
        ASSERT_NE(t, nullptr);
        ASSERT_EQ(t->entries.size(), 1u);
        EXPECT_EQ(t->entries[0].fVirt, c.fVirt) << c.entry;
        EXPECT_EQ(t->entries[0].key, c.key) << c.entry;
        EXPECT_EQ(t->entries[0].cmd, 1) << c.entry;
    }
}

TEST(ResourceParser, AcceleratorTableAllowsOneCommandOnSeveralKeys) {
    // A key is a duplicate only when both its code and its flags match. The plain + and VK_ADD
    // differ in both, and the two S entries differ by SHIFT, so all four stay, although the first
    // two share command 40005.
    const auto m = Parse(R"(ACCELERATORS 157 { "+", 40005  VK_ADD, 40005, VIRTKEY  "S", 2, VIRTKEY, CONTROL  "S", 3, VIRTKEY, CONTROL, SHIFT })");
    ASSERT_TRUE(m) << GetLastResourceError();
    EXPECT_EQ(FindAccelerators(m.get(), 157)->entries.size(), 4u);
}

TEST(ResourceParser, DialogTemplateWithEveryControlKind) {
    const auto m = Parse(R"(
        ICON 155, 1, 1 { COLOR "k", 0 "k" }
        DIALOG 151, 10, 20, 200, 100
        CAPTION "Page " "Information"
        FONT 9, "Sans"
        {
            LTEXT "File:", -1, 7, 8, 40, 8
            RTEXT "", 1004, 50, 8, 140, 8, SS_NOPREFIX
            CTEXT "c", 1005, 0, 20, 10, 8
            EDITTEXT 1000, 40, 27, 60, 12, ES_AUTOHSCROLL | ES_NUMBER
            GROUPBOX "Group", -1, 0, 40, 200, 30
            ICON 155, 1216, 7, 50, 21, 20
            ICON 0, 1217, 30, 50, 21, 20
            CONTROL "x", 1300, "Button", 0x3 | WS_TABSTOP, 60, 50, 40, 10
            LISTBOX 1220, 110, 40, 80, 30
            DEFPUSHBUTTON "OK", 1, 95, 80, 50, 14
            PUSHBUTTON "Cancel", 2, 150, 80, 50, 14
        })");
    ASSERT_TRUE(m) << GetLastResourceError();
    const DialogTemplate* d = FindDialog(m.get(), 151);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->caption, "Page Information");
    EXPECT_EQ(d->rect.x, 10);
    EXPECT_EQ(d->rect.y, 20);
    EXPECT_EQ(d->rect.cx, 200);
    EXPECT_EQ(d->rect.cy, 100);
    EXPECT_EQ(d->style, DS_MODALFRAME | WS_POPUP | WS_SYSMENU | WS_CAPTION);
    EXPECT_EQ(d->fontPointSize, 9);
    EXPECT_EQ(d->fontFace, "Sans");
    ASSERT_EQ(d->controls.size(), 11u);

    struct Expected {
        int id;
        DialogControl::Kind kind;
        const char* className;
        DWORD style;
    };
    constexpr DWORD child = WS_CHILD | WS_VISIBLE;
    const Expected expected[] = {
        {1004, DialogControl::Kind::RText, "Static", child | SS_RIGHT | WS_GROUP | SS_NOPREFIX},
        {1005, DialogControl::Kind::CText, "Static", child | SS_CENTER | WS_GROUP},
        {1000, DialogControl::Kind::EditText, "Edit", child | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL | ES_NUMBER},
        {1216, DialogControl::Kind::Icon, "Static", child | SS_ICON},
        {1300, DialogControl::Kind::Generic, "Button", child | 0x3 | WS_TABSTOP},
        {1220, DialogControl::Kind::ListBox, "ListBox", child | LBS_NOTIFY | WS_BORDER | WS_VSCROLL | WS_TABSTOP},
        {1, DialogControl::Kind::DefPushButton, "Button", child | BS_DEFPUSHBUTTON | WS_TABSTOP},
        {2, DialogControl::Kind::PushButton, "Button", child | BS_PUSHBUTTON | WS_TABSTOP},
    };
    for (const Expected& e : expected) {
        const DialogControl* c = d->FindControl(e.id);
        ASSERT_NE(c, nullptr) << e.id;
        EXPECT_EQ(c->kind, e.kind) << e.id;
        EXPECT_EQ(c->className, e.className) << e.id;
        EXPECT_EQ(c->style, e.style) << e.id;
    }
    EXPECT_EQ(d->controls[0].id, IDC_STATIC);
    EXPECT_EQ(d->controls[0].text, "File:");
    EXPECT_EQ(d->controls[4].kind, DialogControl::Kind::GroupBox);
    EXPECT_EQ(d->FindControl(1216)->iconId, 155);
    EXPECT_EQ(d->FindControl(1217)->iconId, 0);
    const DialogRect r = d->FindControl(1000)->rect;
    EXPECT_EQ(r.x, 40);
    EXPECT_EQ(r.y, 27);
    EXPECT_EQ(r.cx, 60);
    EXPECT_EQ(r.cy, 12);
    EXPECT_EQ(d->FindControl(999), nullptr);
}

TEST(ResourceParser, DialogStyleAsWrittenPlusCaption) {
    const auto m = Parse(R"(DIALOG 161, 0, 0, 50, 20 STYLE WS_POPUP | WS_VISIBLE CAPTION "c" { LTEXT "", 1210, 0, 0, 50, 20 })");
    ASSERT_TRUE(m) << GetLastResourceError();
    // A written STYLE replaces the default, so DS_MODALFRAME and WS_SYSMENU are gone, but the
    // CAPTION statement still adds WS_CAPTION.
    EXPECT_EQ(FindDialog(m.get(), 161)->style, WS_POPUP | WS_VISIBLE | WS_CAPTION);
    // Without a FONT statement the size stays 0.
    EXPECT_EQ(FindDialog(m.get(), 161)->fontPointSize, 0);
}

TEST(ResourceParser, ImagesMapCharactersToPaletteColours) {
    // Pixels are addressed as column, then row, from the top left. In the icon, row 0 is "k.r" and
    // row 1 is "rrk", so Argb(2, 0) is red and Argb(2, 1) is black.
    const auto m = Parse(R"(
        ICON 155, 3, 2
        {
            COLOR ".", NONE
            COLOR "k", 0x000000
            COLOR "r", 0xFF0000
            "k.r"
            "rrk"
        }
        BITMAP 149, 2, 2 { COLOR "#", 0 COLOR ".", 0xFFFFFF "#." ".#" }
        BITMAP 155, 1, 1 { COLOR "x", 0x123456 "x" })");
    ASSERT_TRUE(m) << GetLastResourceError();
    const ImageResource* icon = FindIcon(m.get(), 155);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->width, 3);
    EXPECT_EQ(icon->height, 2);
    // A colour is written as RRGGBB and stored with alpha 0xFF in front, so black becomes
    // 0xFF000000. NONE becomes 0 with alpha 0, which keeps it distinct from black.
    EXPECT_EQ(icon->Argb(0, 0), 0xFF000000u);
    EXPECT_EQ(icon->Argb(1, 0), 0x00000000u);
    EXPECT_EQ(icon->Argb(2, 0), 0xFFFF0000u);
    EXPECT_EQ(icon->Argb(2, 1), 0xFF000000u);
    const ImageResource* brush = FindBitmap(m.get(), 149);
    ASSERT_NE(brush, nullptr);
    EXPECT_EQ(brush->Argb(0, 0), 0xFF000000u);
    EXPECT_EQ(brush->Argb(1, 0), 0xFFFFFFFFu);
    EXPECT_EQ(brush->Argb(1, 1), 0xFF000000u);
    // Icons and bitmaps are separate tables.
    EXPECT_EQ(FindBitmap(m.get(), 155)->Argb(0, 0), 0xFF123456u);
    EXPECT_EQ(FindIcon(m.get(), 149), nullptr);
}

struct Malformed {
    // A string_view carries its own length, so a case can hold a NUL byte. Such a case needs the
    // sv suffix; a plain literal would end at the NUL and the parser would not see it.
    std::string_view text;
    int line;
    // Only a part of the expected error: the loop searches for it behind the file and line, so a
    // case need not repeat the whole wording.
    const char* message;
};

// The message must name the file and the line where the fault is.
TEST(ResourceParser, MalformedInputNamesFileAndLine) {
    using namespace std::string_view_literals;
    // The line is where the fault is noticed or began, counted from 1. An open comment or string
    // is reported where it starts, a missing closing brace at the end of the file, a repeated id
    // at its second use. Missing pixel rows are reported at the closing brace, but a dialog
    // without controls at its DIALOG line.
    const Malformed cases[] = {
        // lexical
        {"\n\n@", 3, "unexpected character '@'"},
        {"STRINGTABLE {\n1, \"a\"\n/* open\n\n", 3, "unterminated comment"},
        {"STRINGTABLE { 12ab, \"a\" }", 1, "malformed number"},
        {"STRINGTABLE { 0x, \"a\" }", 1, "malformed number"},
        {"STRINGTABLE { 0x100000000, \"a\" }", 1, "number too large"},
        {"STRINGTABLE {\n1, \"abc }", 2, "unterminated string"},
        {"STRINGTABLE { 1, \"a\\qb\" }", 1, "unknown escape \\q"},
        {"STRINGTABLE { 1, \"\\x4\" }", 1, "two hex digits"},
        {"STRINGTABLE { 1, \"\\x00\" }", 1, "\\x00"},
        {"STRINGTABLE { 1, \"\\xC3\" }", 1, "not valid UTF-8"},
        {"STRINGTABLE { 1, \"a\tb\" }", 1, "control character"},
        {"STRINGTABLE {\n1, \"a\"\n\x01", 3, "unexpected character"},
        {"STRINGTABLE {\n1, \"a\"\n\0"sv, 3, "NUL byte"},
        {"STRINGTABLE {\n\n1, \"\xC0\xAF\" }", 3, "invalid UTF-8"},
        {"STRINGTABLE {\n1, \"\xED\xA0\x80\" }", 2, "invalid UTF-8"},
        {"STRINGTABLE {\n1, \"\xF4\x90\x80\x80\" }", 2, "invalid UTF-8"},
        {"STRINGTABLE { 1, \"\xE3\x81\" }", 1, "invalid UTF-8"},
        {"STRINGTABLE { 1, \x80 }", 1, "invalid UTF-8"},
        {"STRINGTABLE { 1, \xE3\x81\x82 }", 1, "unexpected character outside a string"},
        // statements and string tables
        {"stringtable { }", 1, "unknown statement 'stringtable'"},
        {"{ }", 1, "expected a resource statement"},
        {"STRINGTABLE\n1, \"a\"", 2, "expected '{' after STRINGTABLE"},
        {"STRINGTABLE {\n1, \"a\"\n", 3, "found end of file"},
        {"STRINGTABLE { 1 \"a\" }", 1, "expected ',' after the string id"},
        {"STRINGTABLE { 1, 2 }", 1, "expected the string text"},
        {"STRINGTABLE { 65536, \"a\" }", 1, "string id 65536 out of range 0..65535"},
        {"STRINGTABLE { -1, \"a\" }", 1, "out of range"},
        {"STRINGTABLE {\n1, \"a\"\n}\nSTRINGTABLE {\n1, \"b\"\n}", 5, "duplicate string id 1 (first at line 2)"},
        // menus
        {"MENU 0 { MENUITEM \"a\", 1 }", 1, "menu id 0 out of range"},
        {"MENU 1\n{\n}", 2, "menu has no items"},
        {"MENU 1 {\nPOPUP \"a\" { }\n}", 2, "popup has no items"},
        {"MENU 1 { POPUP \"\" { MENUITEM \"a\", 1 } }", 1, "empty popup text"},
        {"MENU 1 { MENUITEM \"\", 5 }", 1, "empty menu item text"},
        {"MENU 1 { MENUITEM \"a\", 0 }", 1, "command id 0 out of range"},
        {"MENU 1 { MENUITEM \"a\" 5 }", 1, "expected ','"},
        {"MENU 1 { MENUITEM \"a\", 5, GRAYED, GRAYED }", 1, "expected GRAYED or CHECKED"},
        {"MENU 1 { MENUITEM \"a\", 5, BOLD }", 1, "expected GRAYED or CHECKED"},
        {"MENU 1 { POPUP \"a\", GRAYED { MENUITEM \"a\", 1 } }", 1, "expected '{'"},
        {"MENU 1 { SEPARATOR }", 1, "expected MENUITEM, POPUP or '}'"},
        {"MENU 1 { MENUITEM \"a\", 5 }\nMENU 1 { MENUITEM \"b\", 6 }", 2, "duplicate menu id 1 (first at line 1)"},
        // accelerators
        {"ACCELERATORS 1 { VK_F1, 5 }", 1, "VK_F1 needs VIRTKEY"},
        {"ACCELERATORS 1 { VK_F13, 5, VIRTKEY }", 1, "unknown virtual key VK_F13"},
        {"ACCELERATORS 1 { F1, 5, VIRTKEY }", 1, "expected a key"},
        {"ACCELERATORS 1 { \"a\", 5, CONTROL }", 1, "need VIRTKEY"},
        {"ACCELERATORS 1 { \"^1\", 5 }", 1, "needs a letter"},
        {"ACCELERATORS 1 { \"^A\", 5, VIRTKEY }", 1, "cannot be VIRTKEY"},
        {"ACCELERATORS 1 { \"a\", 5, VIRTKEY }", 1, "upper-case letter or a digit"},
        {"ACCELERATORS 1 { \"ab\", 5 }", 1, "one ASCII character"},
        {"ACCELERATORS 1 { \"é\", 5 }", 1, "one ASCII character"},
        {"ACCELERATORS 1 { 0, 5, VIRTKEY }", 1, "key code 0 out of range"},
        {"ACCELERATORS 1 { \"O\", 5, VIRTKEY, ASCII }", 1, "exclude each other"},
        {"ACCELERATORS 1 { \"O\", 5, VIRTKEY, VIRTKEY }", 1, "once each"},
        {"ACCELERATORS 1 { \"O\", 0 }", 1, "command id 0 out of range"},
        {"ACCELERATORS 1 {\n\"O\", 5, VIRTKEY, CONTROL\n\"O\", 6, CONTROL, VIRTKEY }", 3,
         "duplicate key (first at line 2)"},
        // dialogs
        {"DIALOG 1, 0, 0, 50, 20\n{ LTEXT \"a\", -1, 0, 0, 10, 8 }", 1, "dialog has no CAPTION"},
        {"DIALOG 1, 0, 0, 50, 20 CAPTION \"c\"\n{\n}", 1, "dialog has no controls"},
        {"DIALOG 1 0, 0, 50, 20 CAPTION \"c\" { LTEXT \"a\", -1, 0, 0, 10, 8 }", 1, "expected ','"},
        {"DIALOG 1, 0, 0, 0, 20 CAPTION \"c\" { LTEXT \"a\", -1, 0, 0, 10, 8 }", 1, "width 0 out of range"},
        {"DIALOG 1, 0, 0, 4097, 20 CAPTION \"c\" { LTEXT \"a\", -1, 0, 0, 10, 8 }", 1, "out of range"},
        {"DIALOG 1, 0, 0, 50, 20\nCAPTION \"c\"\n{\nLTEXT \"a\", -1, 40, 0, 20, 8\n}", 4, "outside the dialog"},
        {"DIALOG 1, 0, 0, 50, 20 CAPTION \"c\" {\nLTEXT \"a\", -1, 0, 10, 20, 11 }", 2, "outside the dialog"},
        {"DIALOG 1, 0, 0, 50, 20 CAPTION \"c\" {\nEDITTEXT 7, 0, 0, 9, 8\nEDITTEXT 7, 10, 0, 9, 8 }", 3,
         "duplicate control id 7 (first at line 2)"},
        {"DIALOG 1, 0, 0, 50, 20 CAPTION \"c\" { LTEXT \"a\", -2, 0, 0, 10, 8 }", 1, "control id -2 out of range"},
        {"DIALOG 1, 0, 0, 50, 20 CAPTION \"c\" { LTEXT \"a\", 1, 0, 0, 0, 8 }", 1, "width 0 out of range"},
        {"DIALOG 1, 0, 0, 50, 20 CAPTION \"c\" { EDITTEXT 1, 0, 0, 10, 8, ES_FANCY }", 1, "unknown style ES_FANCY"},
        {"DIALOG 1, 0, 0, 50, 20 STYLE CAPTION \"c\" { LTEXT \"a\", 1, 0, 0, 10, 8 }", 1, "unknown style CAPTION"},
        {"DIALOG 1, 0, 0, 50, 20 CAPTION \"c\"\nCAPTION \"d\" { LTEXT \"a\", 1, 0, 0, 10, 8 }", 2, "once each"},
        {"DIALOG 1, 0, 0, 50, 20 CAPTION \"c\" FONT 0, \"Sans\" { LTEXT \"a\", 1, 0, 0, 10, 8 }", 1, "font size 0"},
        {"DIALOG 1, 0, 0, 50, 20 CAPTION \"c\" FONT 9, \"\" { LTEXT \"a\", 1, 0, 0, 10, 8 }", 1, "font face"},
        {"DIALOG 1, 0, 0, 50, 20 CAPTION \"c\" { BUTTON \"a\", 1, 0, 0, 10, 8 }", 1, "expected a control"},
        {"DIALOG 1, 0, 0, 50, 20 CAPTION \"c\" { CONTROL \"a\", 1, \"\", 0, 0, 0, 10, 8 }", 1, "control class"},
        {"DIALOG 1, 0, 0, 50, 20 CAPTION \"c\" { CONTROL \"a\", 1, \"Button\", 0, 0, 10, 8 }", 1, "expected ','"},
        {"DIALOG 1, 0, 0, 50, 20 CAPTION \"c\" {\nICON 155, 1216, 0, 0, 21, 20 }", 2,
         "shows icon 155, which is not defined"},
        // images
        {"ICON 1, 2, 2 { COLOR \"k\", 0 \"kk\" \"k\" }", 1, "pixel row of 1 characters, expected 2"},
        {"ICON 1, 2, 2 {\nCOLOR \"k\", 0\n\"kk\"\n}", 4, "expected 2 pixel rows, found 1"},
        {"ICON 1, 1, 1 { COLOR \"k\", 0 \"k\"\n\"k\" }", 2, "expected '}' after the last pixel row"},
        {"ICON 1, 2, 1 { COLOR \"k\", 0 \"kx\" }", 1, "no COLOR defines"},
        {"ICON 1, 1, 1 { \"k\" }", 1, "expected COLOR"},
        {"ICON 1, 1, 1 { COLOR \"k\", 0\nCOLOR \"k\", 1 \"k\" }", 2, "defined twice"},
        {"ICON 1, 1, 1 { COLOR \" \", 0 \" \" }", 1, "printable ASCII character other than a space"},
        {"ICON 1, 1, 1 { COLOR \"kk\", 0 \"k\" }", 1, "printable ASCII character"},
        {"ICON 1, 1, 1 { COLOR \"k\", 0x1000000 \"k\" }", 1, "colour 0x1000000 out of range"},
        {"BITMAP 1, 1, 1 { COLOR \"k\", NONE \"k\" }", 1, "bitmaps have no transparent colour"},
        {"BITMAP 1, 257, 1 { COLOR \"k\", 0 \"k\" }", 1, "image width 257 out of range"},
        {"BITMAP 1, 1, 0 { COLOR \"k\", 0 \"k\" }", 1, "image height 0 out of range"},
        {"BITMAP 1, 1, 1 { COLOR \"k\", 0 \"k\" }\nBITMAP 1, 1, 1 { COLOR \"k\", 0 \"k\" }", 2, "duplicate bitmap id 1"},
    };
    // The invalid UTF-8 cases cover different rules: C0 AF is an overlong form, ED A0 80 a
    // surrogate, F4 90 80 80 lies past U+10FFFF and E3 81 is cut short. The dialog cases add
    // position and size: 40 + 20 = 60 exceeds a width of 50, and 10 + 11 = 21 exceeds a height of
    // 20.
    for (const Malformed& c : cases) {
        EXPECT_EQ(ParseResourceModule(c.text, "t.dll"), nullptr) << c.text;
        const std::string error = GetLastResourceError();
        const std::string prefix = "t.dll:" + std::to_string(c.line) + ": ";
        // substr stops at the end of a shorter error, so an empty or very short text fails the
        // comparison instead of throwing.
        EXPECT_EQ(error.substr(0, prefix.size()), prefix) << c.text << " -> " << error;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.text << " -> " << error;
    }
}

// The final size is reserved first, so the repeats of 100000 pieces below are built without
// reallocating. A count of 0 gives an empty string.
std::string Repeat(std::string_view piece, std::size_t n) {
    std::string s;
    s.reserve(piece.size() * n);
    for (std::size_t i = 0; i < n; ++i) s += piece;
    return s;
}

// Puts one command inside depth popups and closes as many braces as it opens, so depth is the only
// thing that can be wrong. NestedMenu(2) gives two POPUP headers, the item, two closing braces for
// them and one for the menu. The depth must not be negative, as the cast would turn it into a huge
// count.
std::string NestedMenu(int depth) {
    return "MENU 1 { " + Repeat("POPUP \"p\" { ", static_cast<std::size_t>(depth)) + "MENUITEM \"a\", 1 " +
           Repeat("} ", static_cast<std::size_t>(depth)) + "}";
}

// Each entry has a different key code, so the duplicate rule stays quiet. With 255 entries it is
// the last code that is refused, not the number of entries.
std::string Accelerators(int count) {
    std::string s = "ACCELERATORS 1 {";
    for (int i = 1; i <= count; ++i) s += " " + std::to_string(i) + ", 1";  // ASCII key codes 1..count
    return s + " }";
}

// Id -1 may repeat and a 1 by 1 control at 0, 0 fits the 10 by 10 dialog, so even 257 identical
// controls break no rule but the count.
std::string DialogWithControls(int count) {
    std::string s = "DIALOG 1, 0, 0, 10, 10 CAPTION \"c\" {";
    for (int i = 0; i < count; ++i) s += " LTEXT \"\", -1, 0, 0, 1, 1";
    return s + " }";
}

// Each limit: the largest input that is accepted, and one step past it.
TEST(ResourceParser, LimitsAcceptTheEdgeAndRefuseOneMore) {
    struct Case {
        std::string within;
        std::string beyond;
        const char* message;
    };
    // The two string rows show that the limit of 8192 bytes applies to the joined text: 4096 +
    // 4096 is accepted, 4096 + 4097 is not, though each piece alone is short enough. In the icon
    // row the pixel row grows with the width, so that 257 fails on the width and not on a row of
    // the wrong length.
    const Case cases[] = {
        {NestedMenu(8), NestedMenu(9), "nested too deeply"},
        {"MENU 1 {" + Repeat(" MENUITEM SEPARATOR", 1024) + " }",
         "MENU 1 {" + Repeat(" MENUITEM SEPARATOR", 1025) + " }", "too many menu items"},
        {Accelerators(254), Accelerators(255), "key code 255 out of range"},
        {DialogWithControls(256), DialogWithControls(257), "too many controls"},
        {"STRINGTABLE { 1, \"" + std::string(8192, 'a') + "\" }",
         "STRINGTABLE { 1, \"" + std::string(8193, 'a') + "\" }", "string too long"},
        {"STRINGTABLE { 1, \"" + std::string(4096, 'a') + "\" \"" + std::string(4096, 'a') + "\" }",
         "STRINGTABLE { 1, \"" + std::string(4096, 'a') + "\" \"" + std::string(4097, 'a') + "\" }",
         "string too long"},
        {"ICON 1, 256, 1 { COLOR \"k\", 0 \"" + std::string(256, 'k') + "\" }",
         "ICON 1, 257, 1 { COLOR \"k\", 0 \"" + std::string(257, 'k') + "\" }", "out of range"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(Parse(c.within)) << c.message << ": " << GetLastResourceError();
        EXPECT_FALSE(Parse(c.beyond)) << c.message;
        // The message is compared as well, since a text refused for some other reason would
        // otherwise look like a working limit.
        EXPECT_NE(GetLastResourceError().find(c.message), std::string::npos) << GetLastResourceError();
    }
}

TEST(ResourceParser, AcceleratorTableHoldsAtMost1024Entries) {
    // Keys repeat every 254 entries, so the duplicate rule would trip first;
    // vary the flags to make 1024 distinct keys.
    auto distinct = [](int count) {
        // Five flag sets with 254 key codes each give 1270 distinct keys, enough for the 1025
        // needed. A count above 1270 would index past the end of this array.
        static const char* const flags[] = {"", ", VIRTKEY", ", VIRTKEY, SHIFT", ", VIRTKEY, CONTROL", ", VIRTKEY, ALT"};
        std::string s = "ACCELERATORS 1 {";
        // The code runs through 1..254 and the flag set moves on after each full round. For i =
        // 1023 the code is 1 + 7 = 8 and the set is number 4, VIRTKEY with ALT.
        for (int i = 0; i < count; ++i) s += " " + std::to_string(1 + i % 254) + ", 1" + flags[i / 254];
        return s + " }";
    };
    EXPECT_TRUE(Parse(distinct(1024))) << GetLastResourceError();
    // Entry 1025 is distinct too, so only the count can be the reason for the refusal.
    EXPECT_FALSE(Parse(distinct(1025)));
    EXPECT_NE(GetLastResourceError().find("too many accelerators"), std::string::npos) << GetLastResourceError();
}

// Hostile shapes must end in an error, not in deep recursion or a huge
// allocation.
TEST(ResourceParser, HostileInputEndsInAnError) {
    // The repeated texts stay under the 4 MiB limit, the longest being about 1.2 million bytes, so
    // they reach the parser itself. The joined string would hold 800000 characters against a limit
    // of 8192, and the icon declares 256 by 256 pixels but gives no row at all.
    const std::string cases[] = {
        "MENU 1 {" + Repeat(" POPUP \"p\" {", 100000),
        Repeat("{", 100000),
        "STRINGTABLE { 1, " + Repeat("\"aaaaaaaa\" ", 100000) + "}",
        "ICON 1, 256, 256 { COLOR \"k\", 0 }",
    };
    for (const std::string& text : cases) {
        EXPECT_FALSE(Parse(text));
        // Only the presence of an error is checked here, as the point is that the parse comes back
        // at all.
        EXPECT_FALSE(GetLastResourceError().empty());
    }
    // Spaces are legal anywhere between tokens, so the size is the first thing to object to. The
    // text is refused as a whole, which is why the error has no line number.
    const std::string big((4u << 20) + 1, ' ');
    EXPECT_FALSE(Parse(big));
    EXPECT_EQ(GetLastResourceError(), "t.dll: file larger than 4 MiB");
}

}  // namespace
