// The shipped language resource modules: both load, and each holds what the
// scanning library and the previewer look up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/resource/resource.h"
#include "tests/platform/resource/module_holder.h"

namespace {

// Checks the language modules against tables of identifiers, formats, menu commands and dialog
// controls written out in the tests, so a change to a resource usually needs the matching table
// changed too. Load opens a module by file name, and the ShippedModule fixture keeps it open for
// the length of a test and runs each TEST_P once per language. Small helpers turn strings, menus
// and shortcut texts into plain lists that can be compared. The last test opens both modules side
// by side and compares them with each other. A failed load is reported in Load, but it is the
// callers that stop on it.
ModuleHolder Load(const std::string& name) {
    const std::string path = std::string(VYR_SOURCE_DIR) + "/resources/" + name;
    ModuleHolder m(LoadResourceModule(path.c_str()));
    EXPECT_TRUE(m) << GetLastResourceError();
    return m;
}

// Both ends are included: Range(12000, 12007) gives eight identifiers. A first above last gives an
// empty list, and last has to stay below the largest UINT or the loop would not end.
std::vector<UINT> Range(UINT first, UINT last) {
    std::vector<UINT> ids;
    for (UINT id = first; id <= last; ++id) ids.push_back(id);
    return ids;
}

std::vector<UINT> RequiredStrings() {
    std::vector<UINT> ids = {4037, 4067, 4083, 4085, 4087, 4095, 4096, 5024, 5025, 0xE000};
    for (const auto& r : {Range(4042, 4064), Range(9000, 9010), Range(9020, 9023), Range(9030, 9035), Range(9050, 9060),
                          Range(11000, 11008), Range(12000, 12007), Range(12100, 12106), Range(12201, 12208)})
        ids.insert(ids.end(), r.begin(), r.end());
    return ids;
}

// The conversions of a printf format, without flags and widths: "%-5lu" gives "lu".
std::vector<std::string> Conversions(const std::string& format) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') continue;
        ++i;
        // "%%" prints a percent sign and takes no argument. The index stands on the second sign,
        // and the loop's own step moves past it.
        if (i < format.size() && format[i] == '%') continue;
        while (i < format.size() && std::strchr("-+ #0123456789.*", format[i])) ++i;
        // Length modifiers are kept, since "lu" and "u" take arguments of different sizes.
        std::string conv;
        while (i < format.size() && std::strchr("hlLqjzt", format[i])) conv += format[i++];
        if (i < format.size()) conv += format[i];
        // A format that ends right after the percent sign still adds an entry, so "50%" gives one
        // empty conversion and fails against a list without any.
        out.push_back(conv);
    }
    return out;
}

// The arguments each format string is called with.
const std::map<UINT, std::vector<std::string>>& FormatStrings() {
    static const std::map<UINT, std::vector<std::string>> formats = {
        {9003, {"d", "d"}},             // millimetres, pixels
        {9020, {"d", "d"}},             // width, height
        {9021, {"d", "d"}},             // first and last missing row
        {9030, {"d", "d"}},             // the page shown, the pages of the file
        {9005, {"d"}},                  // millimetres
        {9010, {"s"}},                  // the path refused
        {11000, {"d"}},                 // sum of BytesPerRow
        {11001, {"lu"}},                // free physical memory, SIZE_T
        {11002, {"d"}},                 // size tried
        {11003, {"d", "d"}},            // slot, size obtained
        {11004, {"d", "u"}},            // slot, system error code (DWORD)
        {11005, {"d", "d"}},            // slot, nMemNext
        {11006, {"d", "u"}},            // slot, system error code
        {11007, {"d", "d", "d"}},       // slot, old size, new size
        {11008, {"d", "d", "d", "u"}},  // slot, old size, wanted size, error code
    };
    return formats;
}

// Walks depth first, so the commands come out in the order in which the menu shows them. The
// result points into the items, which therefore have to outlive it and stay unmoved.
void CollectCommands(const std::vector<MenuItem>& items, std::vector<const MenuItem*>& out) {
    for (const MenuItem& item : items) {
        if (item.kind == MenuItem::Kind::Command) out.push_back(&item);
        CollectCommands(item.children, out);
    }
}

std::vector<const MenuItem*> Commands(const Menu& menu) {
    std::vector<const MenuItem*> out;
    CollectCommands(menu.items, out);
    return out;
}

// The accelerators that a shortcut text such as "Ctrl+Shift+S", "Del" or "+"
// promises.
std::vector<Accelerator> Promised(std::string_view text, WORD cmd) {
    if (text == "+") return {{0, '+', cmd}, {FVIRTKEY, 0x6B, cmd}};
    if (text == "-") return {{0, '-', cmd}, {FVIRTKEY, 0x6D, cmd}};
    BYTE mods = FVIRTKEY;
    for (const auto& [prefix, flag] :
         {std::pair{"Ctrl+", FCONTROL}, std::pair{"Shift+", FSHIFT}, std::pair{"Alt+", FALT}}) {
        const std::string_view p = prefix;
        if (text.starts_with(p)) {
            mods |= flag;
            text.remove_prefix(p.size());
        }
    }
    WORD key = 0;
    if (text.size() == 1 && std::isalnum(static_cast<unsigned char>(text[0])) && !std::islower(text[0]))
        key = static_cast<WORD>(text[0]);
    else if (text == "Del")
        key = 0x2E;
    else if (text == "PgUp" || text == "PgDn")
        key = text == "PgUp" ? 0x21 : 0x22;
    else if (text.size() >= 2 && text[0] == 'F' && std::all_of(text.begin() + 1, text.end(), ::isdigit))
        key = static_cast<WORD>(0x6F + std::stoi(std::string(text.substr(1))));
    if (key == 0) return {};
    return {{mods, key, cmd}};
}

// Holds the module as a member, so that it stays loaded through the whole test body.
class ShippedModule : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        m_module = Load(GetParam());
        // A fatal failure in SetUp keeps the test body from running, so the tests can use m()
        // without checking it.
        ASSERT_TRUE(m_module);
    }
    HINSTANCE m() const { return m_module.get(); }

    ModuleHolder m_module;
};

TEST_P(ShippedModule, HoldsEveryStringTheProgramsLoad) {
    for (UINT id : RequiredStrings()) {
        const auto s = FindString(m(), id);
        // Fatal, because the next line reads through the result.
        ASSERT_TRUE(s) << "string " << id;
        EXPECT_FALSE(s->empty()) << "string " << id;
    }
}

// A text longer than its caller's buffer would lose its end.
TEST_P(ShippedModule, StringsFitTheBuffersOfTheirCallers) {
    for (UINT id : RequiredStrings()) {
        // Limits are lengths without the terminator. Later lines narrow the general one for single
        // groups; the span from 12000 to 12208 has gaps, but only required identifiers get here.
        std::size_t limit = 1023;
        if (id >= 12000 && id <= 12208) limit = 49;
        if (id == 9007) limit = 254;
        EXPECT_LE(FindString(m(), id)->size(), limit) << "string " << id;
    }
}

TEST_P(ShippedModule, FormatStringsTakeExactlyTheArgumentsPassed) {
    for (UINT id : RequiredStrings()) {
        const std::string s = *FindString(m(), id);
        const auto it = FormatStrings().find(id);
        // A string missing from the table is expected to have no conversions, so a stray percent
        // sign in plain text fails as well.
        const std::vector<std::string> expected = it == FormatStrings().end() ? std::vector<std::string>{} : it->second;
        EXPECT_EQ(Conversions(s), expected) << "string " << id << ": " << s;
    }
    // These strings must also contain " : " and end their own line, which a translator could
    // easily drop.
    for (UINT id : Range(11000, 11008)) {
        const std::string s = *FindString(m(), id);
        EXPECT_NE(s.find(" : "), std::string::npos) << id;
        EXPECT_TRUE(s.ends_with("\n")) << id;
    }
}

TEST_P(ShippedModule, MenuOffersEveryCommandOfThePreviewerOnce) {
    const Menu* menu = FindMenu(m(), 156);
    ASSERT_NE(menu, nullptr);
    std::multiset<WORD> ids;
    for (const MenuItem* item : Commands(*menu)) ids.insert(item->id);
    std::multiset<WORD> expected = {40002};
    for (UINT id : Range(40004, 40023)) expected.insert(static_cast<WORD>(id));
    EXPECT_EQ(ids, expected);

    // File, Edit and View come first: the window sizing measures them.
    ASSERT_GE(menu->items.size(), 3u);
    const std::vector<std::set<WORD>> groups = {
        {40018, 40013, 40019, 40023, 40020, 40002},
        {40012, 40010, 40008, 40014, 40015, 40016, 40009, 40011},
        {40004, 40005, 40006, 40007, 40017, 40021, 40022},
    };
    for (std::size_t i = 0; i < groups.size(); ++i) {
        ASSERT_EQ(menu->items[i].kind, MenuItem::Kind::Popup) << i;
        Menu popup;
        popup.items = menu->items[i].children;
        std::set<WORD> got;
        for (const MenuItem* item : Commands(popup)) got.insert(item->id);
        EXPECT_EQ(got, groups[i]) << menu->items[i].text;
    }

    // Save, Save As and Undo are offered only after a change.
    for (const MenuItem* item : Commands(*menu)) {
        const bool grayed = item->id == 40013 || item->id == 40019 || item->id == 40012;
        EXPECT_EQ(item->grayed, grayed) << item->id;
    }
}

TEST_P(ShippedModule, ShortcutTextsAreTheAcceleratorKeys) {
    const Menu* menu = FindMenu(m(), 156);
    const AcceleratorTable* keys = FindAccelerators(m(), 157);
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(keys, nullptr);
    std::set<WORD> shown;
    for (const MenuItem* item : Commands(*menu)) {
        if (item->Shortcut().empty()) continue;
        // Remembers which commands show a shortcut, for the reverse check at the end.
        shown.insert(item->id);
        const auto promised = Promised(item->Shortcut(), item->id);
        ASSERT_FALSE(promised.empty()) << "cannot read shortcut text \"" << item->Shortcut() << "\"";
        // Every promised key has to exist with the same modifiers, key and command. For "+" this
        // means the character and the keypad key both.
        for (const Accelerator& p : promised) {
            const bool found = std::any_of(keys->entries.begin(), keys->entries.end(), [&](const Accelerator& a) {
                return a.fVirt == p.fVirt && a.key == p.key && a.cmd == p.cmd;
            });
            EXPECT_TRUE(found) << item->text;
        }
    }
    // And no key works a command whose menu item does not show it.
    for (const Accelerator& a : keys->entries) EXPECT_TRUE(shown.count(a.cmd)) << "key for command " << a.cmd;
}

// Returns the letter after the first single ampersand in lower case, so that "&Save" and "&size"
// clash. "&&" is a literal ampersand and both characters are skipped: "A && &B" gives 'b'. The
// bound i + 1 < size() ignores an ampersand at the very end and copes with an empty label. 0 means
// that there is no mnemonic.
char Mnemonic(std::string_view label) {
    for (std::size_t i = 0; i + 1 < label.size(); ++i) {
        if (label[i] != '&') continue;
        if (label[i + 1] == '&') {
            ++i;
            continue;
        }
        return static_cast<char>(std::tolower(static_cast<unsigned char>(label[i + 1])));
    }
    return 0;
}

void ExpectDistinctMnemonics(const std::vector<MenuItem>& items) {
    // Local to each call, so letters have to differ only within one menu level; a submenu may use
    // its parent's letters again.
    std::map<char, std::string> seen;
    for (const MenuItem& item : items) {
        if (item.kind == MenuItem::Kind::Separator) continue;
        const char c = Mnemonic(item.Label());
        EXPECT_NE(c, 0) << item.text << " has no mnemonic";
        if (c == 0) continue;
        // On a clash emplace keeps the earlier entry, so the message can name both items.
        const auto [it, fresh] = seen.emplace(c, item.text);
        EXPECT_TRUE(fresh) << item.text << " and " << it->second << " share a mnemonic";
        ExpectDistinctMnemonics(item.children);
    }
}

TEST_P(ShippedModule, EveryMenuItemHasItsOwnMnemonic) {
    const Menu* menu = FindMenu(m(), 156);
    ASSERT_NE(menu, nullptr);
    ExpectDistinctMnemonics(menu->items);
}

TEST_P(ShippedModule, DialogsHoldTheControlsTheProgramsAddress) {
    using Kind = DialogControl::Kind;
    struct Need {
        int id;
        const char* className;
        Kind kind;
    };
    const std::map<UINT, std::vector<Need>> dialogs = {
        {146, {{1000, "Edit", Kind::EditText}, {1, "Button", Kind::DefPushButton}, {2, "Button", Kind::PushButton}}},
        {148, {{1002, "Edit", Kind::EditText}, {1, "Button", Kind::DefPushButton}, {2, "Button", Kind::PushButton}}},
        // The confirmation defaults to keeping the changes.
        {150, {{1, "Button", Kind::PushButton}, {2, "Button", Kind::DefPushButton}}},
        {151,
         {{1004, "Static", Kind::LText},
          {1006, "Static", Kind::LText},
          {1008, "Static", Kind::LText},
          {1010, "Static", Kind::LText},
          {1, "Button", Kind::DefPushButton}}},
        {161, {{1210, "Static", Kind::LText}, {1216, "Static", Kind::Icon}, {1, "Button", Kind::DefPushButton}}},
        {162, {{1220, "ListBox", Kind::ListBox}, {1, "Button", Kind::DefPushButton}, {2, "Button", Kind::PushButton}}},
    };
    for (const auto& [id, needs] : dialogs) {
        const DialogTemplate* d = FindDialog(m(), id);
        ASSERT_NE(d, nullptr) << "dialog " << id;
        EXPECT_FALSE(d->caption.empty()) << "dialog " << id;
        for (const Need& n : needs) {
            const DialogControl* c = d->FindControl(n.id);
            ASSERT_NE(c, nullptr) << "dialog " << id << " control " << n.id;
            EXPECT_EQ(c->className, n.className) << "dialog " << id << " control " << n.id;
            EXPECT_EQ(c->kind, n.kind) << "dialog " << id << " control " << n.id;
        }
    }
    // The error box is modeless, so it must show itself.
    EXPECT_TRUE(FindDialog(m(), 161)->style & WS_VISIBLE);
    EXPECT_EQ(FindDialog(m(), 161)->FindControl(1216)->iconId, 0);
}

TEST_P(ShippedModule, IconAndSelectionBrush) {
    const ImageResource* icon = FindIcon(m(), 155);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->width, 32);
    EXPECT_EQ(icon->height, 32);
    // Gathers the distinct pixel values. 0 is a pixel with no opacity and no colour, and it counts
    // as one of the four required.
    std::set<std::uint32_t> colours;
    for (int y = 0; y < icon->height; ++y)
        for (int x = 0; x < icon->width; ++x) colours.insert(icon->Argb(x, y));
    EXPECT_TRUE(colours.count(0)) << "icon has no transparent pixel";
    EXPECT_GE(colours.size(), 4u);

    // An 8x8 brush whose pixels alternate along rows and columns, so the
    // frame is dotted on any background.
    const ImageResource* brush = FindBitmap(m(), 149);
    ASSERT_NE(brush, nullptr);
    ASSERT_EQ(brush->width, 8);
    ASSERT_EQ(brush->height, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            // Each pixel must be opaque black or white and differ from its right and lower
            // neighbours. The remainder by 8 compares column 7 with column 0 and row 7 with row 0,
            // so the pattern also holds across the seams when the brush is tiled.
            const std::uint32_t p = brush->Argb(x, y);
            EXPECT_TRUE(p == 0xFF000000u || p == 0xFFFFFFFFu) << x << "," << y;
            EXPECT_NE(p, brush->Argb((x + 1) % 8, y)) << x << "," << y;
            EXPECT_NE(p, brush->Argb(x, (y + 1) % 8)) << x << "," << y;
        }
}

// GoogleTest accepts only letters, digits and underscores in a parameter name, so the part from
// the dot on is cut off: "Tollang.dll" becomes "Tollang".
std::string LanguageName(const ::testing::TestParamInfo<const char*>& param) {
    const std::string file = param.param;
    return file.substr(0, file.find('.'));
}

INSTANTIATE_TEST_SUITE_P(Languages, ShippedModule, ::testing::Values("Tollang.dll", "Tollangjp.dll"), LanguageName);

// Tries all 65536 identifiers that fit in 16 bits, so strings outside the required list are found
// too. The counter is a UINT because a WORD would wrap to 0 and the loop would not end.
std::set<UINT> StringIds(HINSTANCE m) {
    std::set<UINT> ids;
    for (UINT id = 0; id <= 0xFFFF; ++id)
        if (FindString(m, id)) ids.insert(id);
    return ids;
}

// A translation supplies the same identifiers and keeps the language-neutral
// parts: keys, dialog controls, images.
TEST(ShippedModules, TranslationMatchesTheEnglishModule) {
    const ModuleHolder en = Load("Tollang.dll");
    const ModuleHolder jp = Load("Tollangjp.dll");
    ASSERT_TRUE(en && jp);
    EXPECT_EQ(StringIds(en.get()), StringIds(jp.get()));
    for (UINT id : StringIds(en.get())) {
        const auto enText = FindString(en.get(), id);
        const auto jpText = FindString(jp.get(), id);
        if (jpText) {
            EXPECT_EQ(Conversions(*enText), Conversions(*jpText)) << id;
        }
    }

    const auto& enKeys = FindAccelerators(en.get(), 157)->entries;
    const auto& jpKeys = FindAccelerators(jp.get(), 157)->entries;
    ASSERT_EQ(enKeys.size(), jpKeys.size());
    for (std::size_t i = 0; i < enKeys.size(); ++i) {
        EXPECT_EQ(enKeys[i].fVirt, jpKeys[i].fVirt);
        EXPECT_EQ(enKeys[i].key, jpKeys[i].key);
        EXPECT_EQ(enKeys[i].cmd, jpKeys[i].cmd);
    }
    for (UINT id : {146u, 148u, 150u, 151u, 161u, 162u}) {
        std::vector<int> enIds, jpIds;
        for (const auto& c : FindDialog(en.get(), id)->controls)
            if (c.id != IDC_STATIC) enIds.push_back(c.id);
        for (const auto& c : FindDialog(jp.get(), id)->controls)
            if (c.id != IDC_STATIC) jpIds.push_back(c.id);
        EXPECT_EQ(enIds, jpIds) << "dialog " << id;
    }
    EXPECT_EQ(FindIcon(en.get(), 155)->pixels, FindIcon(jp.get(), 155)->pixels);
    EXPECT_EQ(FindBitmap(en.get(), 149)->pixels, FindBitmap(jp.get(), 149)->pixels);
}

}  // namespace
