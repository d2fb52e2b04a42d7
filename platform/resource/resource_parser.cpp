#include "platform/resource/resource_parser.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace {

// Thrown inside the parser only; ParseResourceText turns it into the message.
struct ParseError {
    int line;
    std::string message;
};

// Does not return, so the code after a failed check may rely on the condition having held.
[[noreturn]] void Fail(int line, std::string message) { throw ParseError{line, std::move(message)}; }

// Length of the well-formed UTF-8 sequence at s[i], or 0 when it is not one
// (overlong forms, surrogates and values past U+10FFFF are refused).
std::size_t Utf8SequenceLength(std::string_view s, std::size_t i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) return 1;
    std::size_t len;
    // The narrowed ranges do the refusing: after E0 a second byte below A0 would be overlong,
    // after ED one above 9F a surrogate, after F0 one below 90 overlong, and after F4 one above 8F
    // past U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    // Callers pass i below s.size(), so the subtraction cannot wrap; a sequence cut off by the end
    // of the text counts as malformed.
    if (s.size() - i < len) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) return 0;
    }
    return len;
}

bool IsValidUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t n = Utf8SequenceLength(s, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

// The whole file must be text: no NUL, nothing but well-formed UTF-8.
void CheckEncoding(std::string_view text) {
    int line = 1;
    for (std::size_t i = 0; i < text.size();) {
        // NUL is well-formed UTF-8 of length 1, so it needs its own test.
        if (text[i] == '\0') Fail(line, "NUL byte in the file");
        if (text[i] == '\n') ++line;
        const std::size_t n = Utf8SequenceLength(text, i);
        if (n == 0) Fail(line, "invalid UTF-8");
        i += n;
    }
}

struct NamedValue {
    std::string_view name;
    DWORD value;
};

// Virtual-key codes (the published Win32 values) by the names the format accepts.
constexpr auto kVirtualKeys = std::to_array<NamedValue>({
    {"VK_BACK", 0x08},     {"VK_TAB", 0x09},      {"VK_RETURN", 0x0D},   {"VK_ESCAPE", 0x1B},
    {"VK_SPACE", 0x20},    {"VK_PRIOR", 0x21},    {"VK_NEXT", 0x22},     {"VK_END", 0x23},
    {"VK_HOME", 0x24},     {"VK_LEFT", 0x25},     {"VK_UP", 0x26},       {"VK_RIGHT", 0x27},
    {"VK_DOWN", 0x28},     {"VK_INSERT", 0x2D},   {"VK_DELETE", 0x2E},   {"VK_NUMPAD0", 0x60},
    {"VK_NUMPAD1", 0x61},  {"VK_NUMPAD2", 0x62},  {"VK_NUMPAD3", 0x63},  {"VK_NUMPAD4", 0x64},
    {"VK_NUMPAD5", 0x65},  {"VK_NUMPAD6", 0x66},  {"VK_NUMPAD7", 0x67},  {"VK_NUMPAD8", 0x68},
    {"VK_NUMPAD9", 0x69},  {"VK_MULTIPLY", 0x6A}, {"VK_ADD", 0x6B},      {"VK_SUBTRACT", 0x6D},
    {"VK_DECIMAL", 0x6E},  {"VK_DIVIDE", 0x6F},   {"VK_F1", 0x70},       {"VK_F2", 0x71},
    {"VK_F3", 0x72},       {"VK_F4", 0x73},       {"VK_F5", 0x74},       {"VK_F6", 0x75},
    {"VK_F7", 0x76},       {"VK_F8", 0x77},       {"VK_F9", 0x78},       {"VK_F10", 0x79},
    {"VK_F11", 0x7A},      {"VK_F12", 0x7B},      {"VK_OEM_PLUS", 0xBB}, {"VK_OEM_MINUS", 0xBD},
});

// Names are matched exactly, case included. Some Win32 styles are not single bits: SS_CENTER (1)
// combined with SS_RIGHT (2) equals SS_ICON (3), and SS_LEFT is 0 and so adds nothing.
constexpr auto kStyles = std::to_array<NamedValue>({
    {"WS_POPUP", WS_POPUP},         {"WS_CHILD", WS_CHILD},
    {"WS_VISIBLE", WS_VISIBLE},     {"WS_DISABLED", WS_DISABLED},
    {"WS_CAPTION", WS_CAPTION},     {"WS_BORDER", WS_BORDER},
    {"WS_DLGFRAME", WS_DLGFRAME},   {"WS_VSCROLL", WS_VSCROLL},
    {"WS_HSCROLL", WS_HSCROLL},     {"WS_SYSMENU", WS_SYSMENU},
    {"WS_GROUP", WS_GROUP},         {"WS_TABSTOP", WS_TABSTOP},
    {"DS_MODALFRAME", DS_MODALFRAME}, {"DS_CENTER", DS_CENTER},
    {"SS_LEFT", SS_LEFT},           {"SS_CENTER", SS_CENTER},
    {"SS_RIGHT", SS_RIGHT},         {"SS_ICON", SS_ICON},
    {"SS_NOPREFIX", SS_NOPREFIX},   {"SS_SUNKEN", SS_SUNKEN},
    {"ES_LEFT", ES_LEFT},           {"ES_AUTOHSCROLL", ES_AUTOHSCROLL},
    {"ES_READONLY", ES_READONLY},   {"ES_NUMBER", ES_NUMBER},
    {"BS_PUSHBUTTON", BS_PUSHBUTTON}, {"BS_DEFPUSHBUTTON", BS_DEFPUSHBUTTON},
    {"BS_GROUPBOX", BS_GROUPBOX},
});

template <std::size_t N>
std::optional<DWORD> Lookup(const std::array<NamedValue, N>& table, std::string_view name) {
    for (const auto& e : table)
        if (e.name == name) return e.value;
    return std::nullopt;
}

// One lexical unit. The line is where it begins, which is also where it ends, as no token may
// contain a line break.
struct Token {
    enum class Type { End, Number, String, Word, Punct };
    Type type = Type::End;
    int line = 1;
    // 64 bits wide so that it holds both the full unsigned 32-bit range for styles and negative
    // ids such as -1.
    std::int64_t number = 0;
    std::string text;  // decoded string, word, the number as written, or the punctuation
};

// Wording for the "found ..." part of messages. A string's content is left out, since it may be
// long or hold line breaks.
std::string Describe(const Token& t) {
    switch (t.type) {
    case Token::Type::End: return "end of file";
    case Token::Type::String: return "a string";
    default: return "'" + t.text + "'";
    }
}

// Splits the text into tokens on demand. It keeps only a view, so the text must outlive it, and it
// relies on CheckEncoding having passed over the whole text beforehand.
class Lexer {
public:
    explicit Lexer(std::string_view text) : m_text(text) {}

    Token Next() {
        SkipBlanks();
        Token t;
        // Taken after the blanks are skipped, so that it is the token's own line and not that of
        // the previous one.
        t.line = m_line;
        // At the end of the text each further call gives another End token, so a parser loop can
        // keep looking at it without reading past the text.
        if (m_pos >= m_text.size()) return t;
        const char c = m_text[m_pos];
        // A minus sign belongs to the number only when a digit follows directly; "- 1" is refused
        // as an unexpected character.
        if (IsDigit(c) || (c == '-' && m_pos + 1 < m_text.size() && IsDigit(m_text[m_pos + 1]))) {
            LexNumber(t);
        } else if (IsWordStart(c)) {
            LexWord(t);
        } else if (c == '"') {
            LexString(t);
        } else if (c == '{' || c == '}' || c == ',' || c == '|') {
            t.type = Token::Type::Punct;
            t.text = std::string(1, c);
            ++m_pos;
        } else {
            const auto b = static_cast<unsigned char>(c);
            // Only printable ASCII is quoted in the message; quoting one byte of a longer UTF-8
            // character would make the message itself malformed.
            if (b >= 0x21 && b < 0x7F) Fail(m_line, std::string("unexpected character '") + c + "'");
            Fail(m_line, "unexpected character outside a string");
        }
        return t;
    }

private:
    static bool IsDigit(char c) { return c >= '0' && c <= '9'; }
    static bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
    // Setting bit 0x20 turns an upper-case letter into lower case: 'B' (0x42) becomes 'b' (0x62),
    // which gives 11. The caller must have checked IsHex.
    static int HexValue(char c) { return IsDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }
    static bool IsWordStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
    static bool IsWordChar(char c) { return IsWordStart(c) || IsDigit(c); }

    // Passes over spaces, line ends and both kinds of comment while keeping the line count right.
    // A // comment stops before its line break, so that the next round counts it.
    void SkipBlanks() {
        while (m_pos < m_text.size()) {
            const char c = m_text[m_pos];
            if (c == '\n') {
                ++m_line;
                ++m_pos;
            } else if (c == ' ' || c == '\t' || c == '\r') {
                ++m_pos;
            } else if (m_text.substr(m_pos, 2) == "//") {
                while (m_pos < m_text.size() && m_text[m_pos] != '\n') ++m_pos;
            } else if (m_text.substr(m_pos, 2) == "/*") {
                // An unclosed comment is reported at the line where it opens, as the end of the
                // file would tell the reader little.
                const int start = m_line;
                m_pos += 2;
                for (;;) {
                    if (m_pos >= m_text.size()) Fail(start, "unterminated comment");
                    if (m_text.substr(m_pos, 2) == "*/") {
                        m_pos += 2;
                        break;
                    }
                    if (m_text[m_pos] == '\n') ++m_line;
                    ++m_pos;
                }
            } else {
                break;
            }
        }
    }

    // Reads decimal or 0x hexadecimal with an optional minus. A leading zero does not mean octal:
    // "010" is ten. The magnitude may reach 0xFFFFFFFF; narrower limits are left to
    // Parser::Number.
    void LexNumber(Token& t) {
        t.type = Token::Type::Number;
        const std::size_t start = m_pos;
        const bool negative = m_text[m_pos] == '-';
        if (negative) ++m_pos;
        std::uint64_t value = 0;
        bool digits = false;
        if (m_text.substr(m_pos, 2) == "0x" || m_text.substr(m_pos, 2) == "0X") {
            m_pos += 2;
            while (m_pos < m_text.size() && IsHex(m_text[m_pos])) {
                value = value * 16 + static_cast<unsigned>(HexValue(m_text[m_pos++]));
                digits = true;
                // Tested after each digit, so value is at most 0xFFFFFFFF before the next
                // multiplication and the 64-bit arithmetic cannot overflow, however many digits
                // follow.
                if (value > 0xFFFFFFFFu) Fail(m_line, "number too large");
            }
        } else {
            while (m_pos < m_text.size() && IsDigit(m_text[m_pos])) {
                value = value * 10 + static_cast<unsigned>(m_text[m_pos++] - '0');
                digits = true;
                if (value > 0xFFFFFFFFu) Fail(m_line, "number too large");
            }
        }
        // Refuses "0x" without digits, and a number that runs straight into letters, such as
        // "12ab", which would otherwise split into a number and a word.
        if (!digits || (m_pos < m_text.size() && IsWordChar(m_text[m_pos]))) Fail(m_line, "malformed number");
        t.text = std::string(m_text.substr(start, m_pos - start));
        t.number = negative ? -static_cast<std::int64_t>(value) : static_cast<std::int64_t>(value);
    }

    void LexWord(Token& t) {
        t.type = Token::Type::Word;
        const std::size_t start = m_pos;
        while (m_pos < m_text.size() && IsWordChar(m_text[m_pos])) ++m_pos;
        if (m_pos - start > 64) Fail(m_line, "word too long");
        t.text = std::string(m_text.substr(start, m_pos - start));
    }

    // Decodes a quoted literal into t.text. It must close on the line where it opens; longer texts
    // are written as several adjacent literals, which Parser::Text joins.
    void LexString(Token& t) {
        t.type = Token::Type::String;
        ++m_pos;  // opening quote
        for (;;) {
            if (m_pos >= m_text.size() || m_text[m_pos] == '\n') Fail(m_line, "unterminated string");
            const char c = m_text[m_pos++];
            if (c == '"') break;
            const auto b = static_cast<unsigned char>(c);
            // Bytes from 0x80 up pass here as parts of UTF-8 characters; only ASCII control
            // characters, raw tabs among them, have to be written as escapes.
            if (b < 0x20 || b == 0x7F) Fail(m_line, "control character in a string (write \\t or \\n)");
            if (c != '\\') {
                t.text += c;
            } else {
                if (m_pos >= m_text.size()) Fail(m_line, "unterminated string");
                const char e = m_text[m_pos++];
                switch (e) {
                case 'n': t.text += '\n'; break;
                case 't': t.text += '\t'; break;
                case '\\': t.text += '\\'; break;
                case '"': t.text += '"'; break;
                case 'x': {
                    if (m_pos + 2 > m_text.size() || !IsHex(m_text[m_pos]) || !IsHex(m_text[m_pos + 1]))
                        Fail(m_line, "\\x needs two hex digits");
                    // Takes exactly two digits, so "\x41B" is "A" followed by "B".
                    const int v = HexValue(m_text[m_pos]) * 16 + HexValue(m_text[m_pos + 1]);
                    m_pos += 2;
                    // An embedded NUL would cut the text short for anyone who reads LoadString's
                    // buffer as a C string.
                    if (v == 0) Fail(m_line, "\\x00 is not allowed in a string");
                    t.text += static_cast<char>(v);
                    break;
                }
                default: {
                    const auto eb = static_cast<unsigned char>(e);
                    Fail(m_line, std::string("unknown escape \\") + (eb >= 0x21 && eb < 0x7F ? std::string(1, e) : "?"));
                }
                }
            }
            // Checked after each character rather than at the end, so that an overlong literal
            // stops early instead of growing first.
            if (t.text.size() > kMaxStringBytes) Fail(m_line, "string too long");
        }
        // The escapes can write single bytes, so validity is known only once the literal is
        // complete: "\xC3\xA9" is one good character, "\xC3" alone is refused. LoadString's cut at
        // character borders depends on this.
        if (!IsValidUtf8(t.text)) Fail(m_line, "string is not valid UTF-8 after its escapes");
    }

    std::string_view m_text;
    std::size_t m_pos = 0;
    int m_line = 1;
};

class Parser {
public:
    // Loads the first token, so a lexical error at the very start already throws from the
    // constructor.
    explicit Parser(std::string_view text) : m_lexer(text) { Advance(); }

    std::unique_ptr<ResourceModule> Run() {
        m_module = std::make_unique<ResourceModule>();
        while (m_tok.type != Token::Type::End) Statement();
        // Checked after the last statement because an ICON control may refer to an icon defined
        // further down the file. The line kept with the reference is that of the control.
        for (const auto& [iconId, line] : m_iconRefs)
            if (m_module->icons.find(iconId) == m_module->icons.end())
                Fail(line, "ICON control shows icon " + std::to_string(iconId) + ", which is not defined");
        return std::move(m_module);
    }

private:
    void Advance() { m_tok = m_lexer.Next(); }

    bool IsWord(std::string_view w) const { return m_tok.type == Token::Type::Word && m_tok.text == w; }
    bool IsPunct(char c) const { return m_tok.type == Token::Type::Punct && m_tok.text[0] == c; }

    void Expect(char c, std::string_view where) {
        if (!IsPunct(c))
            Fail(m_tok.line, std::string("expected '") + c + "' " + std::string(where) + ", found " + Describe(m_tok));
        Advance();
    }

    // Consumes the character only when it is there and reports whether it was, where Expect
    // throws. Loops of the form while (!Accept('}')) end at the brace; at the end of the file
    // their body fails on the End token.
    bool Accept(char c) {
        if (!IsPunct(c)) return false;
        Advance();
        return true;
    }

    std::int64_t Number(std::int64_t lo, std::int64_t hi, std::string_view what) {
        if (m_tok.type != Token::Type::Number)
            Fail(m_tok.line, "expected " + std::string(what) + ", found " + Describe(m_tok));
        const std::int64_t v = m_tok.number;
        // The range test comes before Advance, because the message quotes the number as written,
        // which the next token would overwrite.
        if (v < lo || v > hi)
            Fail(m_tok.line, std::string(what) + " " + m_tok.text + " out of range " + std::to_string(lo) + ".." +
                                std::to_string(hi));
        Advance();
        return v;
    }

    // One or more adjacent string literals, joined.
    std::string Text(std::string_view what) {
        if (m_tok.type != Token::Type::String)
            Fail(m_tok.line, "expected " + std::string(what) + ", found " + Describe(m_tok));
        std::string s;
        // Each piece was checked as UTF-8 by itself, so the joined text is valid too, but a
        // character cannot be split over two literals. The size limit applies to the whole, and
        // the result may be empty.
        while (m_tok.type == Token::Type::String) {
            s += m_tok.text;
            if (s.size() > kMaxStringBytes) Fail(m_tok.line, "string too long");
            Advance();
        }
        return s;
    }

    // Reads an id and records it in the map of its kind. Each kind has its own map, so menu 5 and
    // dialog 5 can stand side by side, while a second menu 5 is refused with the line of the
    // first.
    WORD ResourceId(std::map<UINT, int>& seen, std::string_view kind) {
        const int line = m_tok.line;
        const auto id = static_cast<WORD>(Number(1, 0xFFFF, std::string(kind) + " id"));
        const auto [it, fresh] = seen.emplace(id, line);
        if (!fresh)
            Fail(line, "duplicate " + std::string(kind) + " id " + std::to_string(id) + " (first at line " +
                           std::to_string(it->second) + ")");
        return id;
    }

    void Statement() {
        if (m_tok.type != Token::Type::Word) Fail(m_tok.line, "expected a resource statement, found " + Describe(m_tok));
        // Copied, since Advance replaces the token that holds the text.
        const std::string keyword = m_tok.text;
        const int line = m_tok.line;
        Advance();
        if (keyword == "STRINGTABLE") {
            StringTable();
        } else if (keyword == "MENU") {
            MenuStatement();
        } else if (keyword == "ACCELERATORS") {
            AcceleratorsStatement();
        } else if (keyword == "DIALOG") {
            DialogStatement(line);
        } else if (keyword == "ICON") {
            ImageStatement(true);
        } else if (keyword == "BITMAP") {
            ImageStatement(false);
        } else {
            Fail(line, "unknown statement '" + keyword + "'");
        }
    }

    // May occur several times in a file; the tables share m_stringLines, so a repeated id is found
    // across them too. Unlike the other resources, strings may have the id 0, and a table may be
    // empty.
    void StringTable() {
        Expect('{', "after STRINGTABLE");
        while (!Accept('}')) {
            const int line = m_tok.line;
            const auto id = static_cast<UINT>(Number(0, 0xFFFF, "string id"));
            Expect(',', "after the string id");
            std::string text = Text("the string text");
            const auto [it, fresh] = m_stringLines.emplace(id, line);
            if (!fresh)
                Fail(line, "duplicate string id " + std::to_string(id) + " (first at line " +
                               std::to_string(it->second) + ")");
            m_module->strings.emplace(id, std::move(text));
        }
    }

    void MenuStatement() {
        Menu menu;
        menu.id = ResourceId(m_menuLines, "menu");
        const int line = m_tok.line;
        std::size_t count = 0;
        menu.items = MenuBody(1, count);
        if (menu.items.empty()) Fail(line, "menu has no items");
        m_module->menus.emplace(menu.id, std::move(menu));
    }

    // Reads one brace-enclosed level and calls itself for each popup. count is shared by all
    // levels, so the item limit holds for the menu as a whole, with separators and popups
    // included.
    std::vector<MenuItem> MenuBody(int depth, std::size_t& count) {
        Expect('{', "to open the menu items");
        std::vector<MenuItem> items;
        while (!Accept('}')) {
            if (++count > kMaxMenuItems) Fail(m_tok.line, "too many menu items");
            MenuItem item;
            if (IsWord("MENUITEM")) {
                Advance();
                if (IsWord("SEPARATOR")) {
                    Advance();
                    item.kind = MenuItem::Kind::Separator;
                } else {
                    item.text = Text("the menu item text");
                    if (item.text.empty()) Fail(m_tok.line, "empty menu item text");
                    Expect(',', "after the menu item text");
                    item.id = static_cast<WORD>(Number(1, 0xFFFF, "command id"));
                    while (Accept(',')) {
                        // A repeated flag fails its condition and ends in the error branch, as an
                        // unknown word does.
                        if (IsWord("GRAYED") && !item.grayed) {
                            item.grayed = true;
                        } else if (IsWord("CHECKED") && !item.checked) {
                            item.checked = true;
                        } else {
                            Fail(m_tok.line, "expected GRAYED or CHECKED (once each), found " + Describe(m_tok));
                        }
                        Advance();
                    }
                }
            } else if (IsWord("POPUP")) {
                const int line = m_tok.line;
                Advance();
                // Also bounds the recursion, so a file of nested popups cannot exhaust the stack.
                // The top level has depth 1, which allows kMaxMenuDepth popups inside one another.
                if (depth > kMaxMenuDepth) Fail(line, "menus nested too deeply");
                item.kind = MenuItem::Kind::Popup;
                item.text = Text("the popup text");
                if (item.text.empty()) Fail(line, "empty popup text");
                item.children = MenuBody(depth + 1, count);
                if (item.children.empty()) Fail(line, "popup has no items");
            } else {
                Fail(m_tok.line, "expected MENUITEM, POPUP or '}', found " + Describe(m_tok));
            }
            items.push_back(std::move(item));
        }
        return items;
    }

    void AcceleratorsStatement() {
        AcceleratorTable table;
        table.id = ResourceId(m_acceleratorLines, "accelerator table");
        Expect('{', "after the accelerator table id");
        // Keyed by flags and key together: "S" with VIRTKEY, CONTROL and "S" with VIRTKEY,
        // CONTROL, SHIFT are two entries, but "A" and 65 with the same flags collide.
        std::map<std::pair<BYTE, WORD>, int> seen;
        while (!Accept('}')) {
            if (table.entries.size() >= kMaxAccelerators) Fail(m_tok.line, "too many accelerators");
            const int line = m_tok.line;
            // Kept as a copy and converted only after the flags, since the meaning of the key
            // depends on whether VIRTKEY follows it.
            const Token key = m_tok;
            if (key.type != Token::Type::String && key.type != Token::Type::Number &&
                !(key.type == Token::Type::Word && key.text.starts_with("VK_")))
                Fail(line, "expected a key (\"c\", \"^C\", VK_ name or code), found " + Describe(key));
            Advance();
            Expect(',', "after the key");
            Accelerator a;
            a.cmd = static_cast<WORD>(Number(1, 0xFFFF, "command id"));
            bool ascii = false;
            while (Accept(',')) {
                BYTE flag = 0;
                if (IsWord("VIRTKEY")) flag = FVIRTKEY;
                else if (IsWord("CONTROL")) flag = FCONTROL;
                else if (IsWord("SHIFT")) flag = FSHIFT;
                else if (IsWord("ALT")) flag = FALT;
                // ASCII sets no bit in fVirt, as it is what the absence of VIRTKEY means; it is
                // remembered only to refuse a repetition or a mix with VIRTKEY.
                if (IsWord("ASCII") && !ascii) {
                    ascii = true;
                } else if (flag != 0 && (a.fVirt & flag) == 0) {
                    a.fVirt |= flag;
                } else {
                    Fail(m_tok.line, "expected VIRTKEY, ASCII, CONTROL, SHIFT or ALT (once each), found " +
                                        Describe(m_tok));
                }
                Advance();
            }
            const bool virtkey = (a.fVirt & FVIRTKEY) != 0;
            if (virtkey && ascii) Fail(line, "VIRTKEY and ASCII exclude each other");
            if (!virtkey && (a.fVirt & (FCONTROL | FSHIFT | FALT)) != 0)
                Fail(line, "CONTROL, SHIFT and ALT need VIRTKEY");
            a.key = AcceleratorKey(key, virtkey);
            const auto [it, fresh] = seen.emplace(std::pair{a.fVirt, a.key}, line);
            if (!fresh) Fail(line, "duplicate key (first at line " + std::to_string(it->second) + ")");
            table.entries.push_back(a);
        }
        m_module->accelerators.emplace(table.id, std::move(table));
    }

    // Gives the key code for the three ways of writing a key. Names need VIRTKEY, plain codes go
    // with or without it, and strings stand for a control character, a character or a virtual key.
    static WORD AcceleratorKey(const Token& key, bool virtkey) {
        if (key.type == Token::Type::Word) {
            const auto code = Lookup(kVirtualKeys, key.text);
            if (!code) Fail(key.line, "unknown virtual key " + key.text);
            if (!virtkey) Fail(key.line, key.text + " needs VIRTKEY");
            return static_cast<WORD>(*code);
        }
        if (key.type == Token::Type::Number) {
            if (key.number < 1 || key.number > 0xFE) Fail(key.line, "key code " + key.text + " out of range 1..254");
            return static_cast<WORD>(key.number);
        }
        const std::string& s = key.text;
        if (s.size() == 2 && s[0] == '^') {
            // Clearing bit 0x20 makes the letter upper case: in "^c", 0x63 becomes 0x43, and
            // subtracting 0x40 gives 3, the code of Ctrl+C. Other characters land outside A..Z and
            // are refused.
            const char c = static_cast<char>(s[1] & ~0x20);
            if (c < 'A' || c > 'Z') Fail(key.line, "\"^\" needs a letter");
            if (virtkey) Fail(key.line, "a \"^\" key cannot be VIRTKEY");
            return static_cast<WORD>(c - 0x40);
        }
        if (s.size() != 1 || static_cast<unsigned char>(s[0]) < 0x20 || static_cast<unsigned char>(s[0]) >= 0x7F)
            Fail(key.line, "a key string is one ASCII character or \"^\" and a letter");
        const char c = s[0];
        // Win32 virtual-key codes equal ASCII only for upper-case letters and digits. A lower-case
        // "p" is 0x70, which as a virtual key would mean VK_F1.
        if (virtkey && !((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            Fail(key.line, "a VIRTKEY string is an upper-case letter or a digit");
        return static_cast<WORD>(c);
    }

    DWORD StyleExpression() {
        DWORD style = 0;
        do {
            if (m_tok.type == Token::Type::Number) {
                style |= static_cast<DWORD>(Number(0, 0xFFFFFFFF, "style"));
                // In a do-while loop, continue goes to the condition, so a following '|' is still
                // consumed.
                continue;
            }
            if (m_tok.type != Token::Type::Word) Fail(m_tok.line, "expected a style, found " + Describe(m_tok));
            const auto v = Lookup(kStyles, m_tok.text);
            if (!v) Fail(m_tok.line, "unknown style " + m_tok.text);
            style |= *v;
            Advance();
        } while (Accept('|'));
        return style;
    }

    // Reads "x, y, width, height" in dialog units. A position may be 0; the extents start at
    // minExtent, and callers pass 1 to rule out empty rectangles.
    DialogRect Rect(int minExtent) {
        DialogRect r;
        r.x = static_cast<int>(Number(0, kMaxDialogUnits, "x"));
        Expect(',', "after x");
        r.y = static_cast<int>(Number(0, kMaxDialogUnits, "y"));
        Expect(',', "after y");
        r.cx = static_cast<int>(Number(minExtent, kMaxDialogUnits, "width"));
        Expect(',', "after the width");
        r.cy = static_cast<int>(Number(minExtent, kMaxDialogUnits, "height"));
        return r;
    }

    void DialogStatement(int line) {
        DialogTemplate dlg;
        dlg.id = ResourceId(m_dialogLines, "dialog");
        Expect(',', "after the dialog id");
        dlg.rect = Rect(1);
        bool haveCaption = false, haveStyle = false, haveFont = false;
        // The default for a dialog without STYLE. A STYLE option replaces it whole instead of
        // adding to it.
        dlg.style = DS_MODALFRAME | WS_POPUP | WS_SYSMENU;
        // The options may come in any order. Only '{' ends the loop; anything else that is not an
        // option still due, the end of the file included, fails in the last branch.
        while (!IsPunct('{')) {
            const int optionLine = m_tok.line;
            if (IsWord("CAPTION") && !haveCaption) {
                Advance();
                dlg.caption = Text("the caption");
                haveCaption = true;
            } else if (IsWord("STYLE") && !haveStyle) {
                Advance();
                dlg.style = StyleExpression();
                haveStyle = true;
            } else if (IsWord("FONT") && !haveFont) {
                Advance();
                dlg.fontPointSize = static_cast<int>(Number(1, 72, "font size"));
                Expect(',', "after the font size");
                dlg.fontFace = Text("the font face");
                if (dlg.fontFace.empty() || dlg.fontFace.size() > 64) Fail(optionLine, "font face must be 1 to 64 bytes");
                haveFont = true;
            } else {
                Fail(optionLine, "expected CAPTION, STYLE, FONT (once each) or '{', found " + Describe(m_tok));
            }
        }
        if (!haveCaption) Fail(line, "dialog has no CAPTION");
        // Added after the options so that a STYLE that leaves it out still gives a title bar for
        // the mandatory caption.
        dlg.style |= WS_CAPTION;
        Advance();  // '{'
        std::map<int, int> controlLines;
        while (!Accept('}')) {
            if (dlg.controls.size() >= kMaxDialogControls) Fail(m_tok.line, "too many controls");
            const int controlLine = m_tok.line;
            DialogControl c = Control();
            // Control positions are relative to the dialog, so only its size counts. In a dialog
            // 200 wide, a control at x 150 may be 50 wide but not 51.
            if (c.rect.x + c.rect.cx > dlg.rect.cx || c.rect.y + c.rect.cy > dlg.rect.cy)
                Fail(controlLine, "control lies outside the dialog");
            // IDC_STATIC marks controls that nobody looks up by id, so it alone may repeat.
            if (c.id != IDC_STATIC) {
                const auto [it, fresh] = controlLines.emplace(c.id, controlLine);
                if (!fresh)
                    Fail(controlLine, "duplicate control id " + std::to_string(c.id) + " (first at line " +
                                          std::to_string(it->second) + ")");
            }
            dlg.controls.push_back(std::move(c));
        }
        if (dlg.controls.empty()) Fail(line, "dialog has no controls");
        m_module->dialogs.emplace(dlg.id, std::move(dlg));
    }

    // One row of the table of short control statements: the window class and base style that the
    // keyword stands for, and whether a text comes before the id.
    struct ControlStatement {
        std::string_view keyword;
        DialogControl::Kind kind;
        std::string_view className;
        DWORD style;
        bool hasText;
    };

    static constexpr std::array<ControlStatement, 9> kControls{{
        {"LTEXT", DialogControl::Kind::LText, "Static", SS_LEFT | WS_GROUP, true},
        {"RTEXT", DialogControl::Kind::RText, "Static", SS_RIGHT | WS_GROUP, true},
        {"CTEXT", DialogControl::Kind::CText, "Static", SS_CENTER | WS_GROUP, true},
        {"EDITTEXT", DialogControl::Kind::EditText, "Edit", ES_LEFT | WS_BORDER | WS_TABSTOP, false},
        {"PUSHBUTTON", DialogControl::Kind::PushButton, "Button", BS_PUSHBUTTON | WS_TABSTOP, true},
        {"DEFPUSHBUTTON", DialogControl::Kind::DefPushButton, "Button", BS_DEFPUSHBUTTON | WS_TABSTOP, true},
        {"GROUPBOX", DialogControl::Kind::GroupBox, "Button", BS_GROUPBOX, true},
        {"ICON", DialogControl::Kind::Icon, "Static", SS_ICON, false},
        {"LISTBOX", DialogControl::Kind::ListBox, "ListBox", LBS_NOTIFY | WS_BORDER | WS_VSCROLL | WS_TABSTOP, false},
    }};

    // Reads one control in either of two forms. CONTROL spells out text, id, class, style and
    // rectangle in that order; the short keywords take class and base style from kControls and put
    // optional extra styles last.
    DialogControl Control() {
        DialogControl c;
        const int line = m_tok.line;
        if (IsWord("CONTROL")) {
            Advance();
            c.kind = DialogControl::Kind::Generic;
            c.text = Text("the control text");
            Expect(',', "after the control text");
            c.id = static_cast<int>(Number(-1, 0xFFFF, "control id"));
            Expect(',', "after the control id");
            c.className = Text("the control class");
            if (c.className.empty() || c.className.size() > 64) Fail(line, "control class must be 1 to 64 bytes");
            Expect(',', "after the control class");
            // Both bits are added whatever the file says, so a style expression cannot turn them
            // off.
            c.style = StyleExpression() | WS_CHILD | WS_VISIBLE;
            Expect(',', "after the control style");
            c.rect = Rect(1);
            return c;
        }
        const ControlStatement* statement = nullptr;
        // The keywords differ, so at most one row matches and the missing break does no harm.
        for (const auto& s : kControls)
            if (IsWord(s.keyword)) statement = &s;
        if (!statement) Fail(line, "expected a control or '}', found " + Describe(m_tok));
        Advance();
        c.kind = statement->kind;
        c.className = std::string(statement->className);
        c.style = statement->style | WS_CHILD | WS_VISIBLE;
        if (statement->hasText) {
            c.text = Text("the control text");
            Expect(',', "after the control text");
        } else if (c.kind == DialogControl::Kind::Icon) {
            c.iconId = static_cast<WORD>(Number(0, 0xFFFF, "icon id"));
            // Icon id 0 means that the control shows no icon yet, so it is not checked against the
            // defined icons. Other ids wait in m_iconRefs until Run has read the whole file.
            if (c.iconId != 0) m_iconRefs.emplace_back(c.iconId, line);
            Expect(',', "after the icon id");
        }
        c.id = static_cast<int>(Number(-1, 0xFFFF, "control id"));
        Expect(',', "after the control id");
        c.rect = Rect(1);
        // The extra styles are combined with the base style by OR: they can add bits, such as
        // WS_DISABLED, but cannot take away WS_TABSTOP from a button.
        if (Accept(',')) c.style |= StyleExpression();
        return c;
    }

    // Reads an icon or a bitmap: the size, a palette that gives each colour a character, then one
    // string per pixel row. The flag selects the id map and the destination, and whether the
    // transparent colour NONE is allowed.
    void ImageStatement(bool icon) {
        ImageResource image;
        image.id = ResourceId(icon ? m_iconLines : m_bitmapLines, icon ? "icon" : "bitmap");
        Expect(',', "after the image id");
        image.width = static_cast<int>(Number(1, kMaxImageSide, "image width"));
        Expect(',', "after the image width");
        image.height = static_cast<int>(Number(1, kMaxImageSide, "image height"));
        Expect('{', "after the image size");
        // Maps an ASCII character to its place in the palette; -1 marks a character without a
        // colour.
        std::array<int, 128> index;
        index.fill(-1);
        while (IsWord("COLOR")) {
            const int line = m_tok.line;
            Advance();
            if (m_tok.type != Token::Type::String) Fail(line, "expected the colour's character, found " + Describe(m_tok));
            const std::string key = m_tok.text;
            // This range has 94 characters and each may be defined once, so a palette index fits
            // the BYTE stored for each pixel.
            if (key.size() != 1 || key[0] < 0x21 || key[0] > 0x7E)
                Fail(line, "a colour's character is one printable ASCII character other than a space");
            if (index[static_cast<unsigned char>(key[0])] >= 0) Fail(line, "colour '" + key + "' defined twice");
            Advance();
            Expect(',', "after the colour's character");
            std::uint32_t argb;
            if (IsWord("NONE")) {
                if (!icon) Fail(line, "bitmaps have no transparent colour");
                Advance();
                argb = 0;
            } else {
                // The file gives plain RGB, and the top byte makes it opaque: 0x336699 becomes
                // 0xFF336699. NONE is stored as 0, with an alpha of 0, which keeps it distinct
                // from black, 0xFF000000.
                argb = 0xFF000000u | static_cast<std::uint32_t>(Number(0, 0xFFFFFF, "colour"));
            }
            index[static_cast<unsigned char>(key[0])] = static_cast<int>(image.palette.size());
            image.palette.push_back(argb);
        }
        if (image.palette.empty()) Fail(m_tok.line, "expected COLOR, found " + Describe(m_tok));
        image.pixels.reserve(static_cast<std::size_t>(image.width) * image.height);
        for (int row = 0; row < image.height; ++row) {
            // Tokens are read directly and not through Text, which would join adjacent literals
            // and so merge all the rows into one.
            if (m_tok.type != Token::Type::String)
                Fail(m_tok.line, "expected " + std::to_string(image.height) + " pixel rows, found " +
                                    std::to_string(row) + " and then " + Describe(m_tok));
            // A reference into the current token, valid only until the Advance at the end of the
            // row.
            const std::string& s = m_tok.text;
            if (s.size() != static_cast<std::size_t>(image.width))
                Fail(m_tok.line, "pixel row of " + std::to_string(s.size()) + " characters, expected " +
                                    std::to_string(image.width));
            for (const char ch : s) {
                const auto u = static_cast<unsigned char>(ch);
                // Bytes from 0x80 up lie outside the array, so they are turned into "undefined"
                // before any access.
                const int i = u < index.size() ? index[u] : -1;
                if (i < 0) Fail(m_tok.line, "pixel row uses a character that no COLOR defines");
                image.pixels.push_back(static_cast<BYTE>(i));
            }
            Advance();
        }
        // A surplus row is caught here, as a string then stands where the brace should be.
        Expect('}', "after the last pixel row");
        (icon ? m_module->icons : m_module->bitmaps).emplace(image.id, std::move(image));
    }

    Lexer m_lexer;
    Token m_tok;
    std::unique_ptr<ResourceModule> m_module;
    // The line of the first definition for each id, one map per resource kind, used to find
    // duplicates and to name the earlier place.
    std::map<UINT, int> m_stringLines, m_menuLines, m_acceleratorLines, m_dialogLines, m_iconLines, m_bitmapLines;
    // Icon id and control line for each ICON control with a non-zero id, in file order, so the
    // first unresolved one is reported.
    std::vector<std::pair<WORD, int>> m_iconRefs;
};

}  // namespace

ParseResult ParseResourceText(std::string_view text, std::string_view nameForErrors) {
    ParseResult result;
    if (text.size() > kMaxResourceFileBytes) {
        result.error = std::string(nameForErrors) + ": file larger than 4 MiB";
        return result;
    }
    // A leading byte order mark is accepted and dropped; the lexer would refuse it as a character
    // outside a string.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    try {
        // Must run before the Parser. It covers comments as well, whose bytes the lexer skips
        // without looking at them.
        CheckEncoding(text);
        result.module = Parser(text).Run();
    } catch (const ParseError& e) {
        // On failure the module is null and the error is set; ParseResourceModule decides by the
        // null alone. Other exceptions, such as std::bad_alloc, are not caught here and reach the
        // caller.
        result.module.reset();
        result.error = std::string(nameForErrors) + ":" + std::to_string(e.line) + ": " + e.message;
    }
    return result;
}
