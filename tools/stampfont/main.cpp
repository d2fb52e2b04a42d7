// stampfont: converts the glyphs of a stamp text of an installed TrueType
// face into the font program that a stamp font block carries.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/base/file.h"
#include "platform/base/input_file.h"
#include "platform/base/write_target.h"
#include "submit/t1font/t1font.h"
#include "vyr_version.h"

namespace {

// Turns the command line into one call of ConvertStampFont and writes the program text that the
// conversion leaves in the font buffer to the output file. Parse fills an Options record and gives
// 0 to go on, or a code that ends the run. The conversion has to come before FontBufferText is
// read, and the font's name and flags are printed only after the file has been written and closed.
constexpr int kUsage = 2;
// Not an exit code: it only has to differ from 0, so that Parse stops main, and from kUsage, so
// that main can turn it into success.
constexpr int kHelpShown = -1;

// --help: the text on standard output and success; a mistake: on standard
// error with the reason.
int Usage(const char* why) {
    if (why != nullptr) std::fprintf(stderr, "stampfont: %s\n", why);
    std::fprintf(
        why != nullptr ? stderr : stdout,
        "Usage: stampfont --face NAME [--bold] [--italic] [--underline] (--chars TEXT | --chars-file FILE) -o FONT.ps\n"
        "  or:  stampfont --help | --version\n"
        "\n"
        "The text is in the face's code page (1252, or Shift-JIS for a Japanese face); a blank is\n"
        "put in front of it, as the job builders do; an empty text is refused. A chars file is a\n"
        "regular file of at most 1 MiB. The diagnostics of the conversion go to standard output\n"
        "and standard error; the font's name, composite flag and character set to standard\n"
        "error at the end.\n"
        "\n"
        "Exit status: 0 written, 1 the face has no TrueType font or the file cannot be written,\n"
        "2 a bad command line.\n");
    return why != nullptr ? kUsage : kHelpShown;
}

// The characters of one stamp font: the job builders collect at most 2048
// bytes of them, and every character of a double-byte code page fits in
// 1 MiB many times over.
constexpr std::size_t kCharsFileLimit = std::size_t{1} << 20;

bool ReadCharsFile(const char* path, std::string& out) {
    const InputStatus status = ReadInputFile(path, kCharsFileLimit, &out);
    if (!status)
        std::fprintf(stderr, "stampfont: %s\n", InputFileMessage(path, "chars file", status, kCharsFileLimit).c_str());
    return static_cast<bool>(status);
}

// The font program into path: a folder, device or FIFO is refused, and a
// file that was there stays whole until the new one is complete.
WriteTargetStatus WriteFontFile(const char* path, std::string_view program) {
    FileReplacement out;
    WriteTargetStatus status = out.Open(path);
    for (std::size_t at = 0; status && at < program.size();) {
        const ssize_t n = ::write(out.Fd(), program.data() + at, program.size() - at);
        if (n <= 0) {
            status.error = WriteTargetError::kSystem;
            status.errnoValue = n < 0 ? errno : EIO;
            status.path = path;
        } else {
            at += static_cast<std::size_t>(n);
        }
    }
    return status ? out.Commit() : status;
}

struct Options {
    const char* face = nullptr;
    const char* output = nullptr;
    std::string chars;
    // Kept apart from chars so that an empty text given on purpose still counts as given.
    bool haveChars = false;
    int style = 0;
};

// 0, or the exit code of a bad command line.
int Parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--bold") o.style |= 1;
        else if (a == "--italic") o.style |= 2;
        else if (a == "--underline") o.style |= 4;
        else if (a == "--face" && hasValue) o.face = argv[++i];
        else if (a == "-o" && hasValue) o.output = argv[++i];
        else if (a == "--chars" && hasValue) {
            o.chars = argv[++i], o.haveChars = true;
            // A font of the blank alone would print nothing of the stamp.
            if (o.chars.empty()) return Usage("--chars is empty: there are no characters to convert");
        } else if (a == "--chars-file" && hasValue) {
            const char* file = argv[++i];
            if (!ReadCharsFile(file, o.chars)) return kUsage;
            if (o.chars.empty()) {
                std::fprintf(stderr, "stampfont: %s: the chars file is empty: there are no characters to convert\n",
                             file);
                return kUsage;
            }
            o.haveChars = true;
        } else if (a == "-h" || a == "--help") return Usage(nullptr);
        else return Usage(("unknown or incomplete option " + a).c_str());
    }
    if (o.face == nullptr || o.output == nullptr || !o.haveChars) return Usage("--face, --chars and -o are needed");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (PrintVersionIfAsked(argc, argv, "stampfont")) return 0;
    Options o;
    if (const int bad = Parse(argc, argv, o); bad != 0) return bad == kHelpShown ? 0 : bad;
    Type1FontName name;
    if (ConvertStampFont(" " + o.chars, o.face, o.style, name) != 0) {
        std::fprintf(stderr, "stampfont: the face \"%s\" has no TrueType font\n", o.face);
        return 1;
    }
    const std::string_view program = FontBufferText();
    if (const WriteTargetStatus written = WriteFontFile(o.output, program); !written) {
        std::fprintf(stderr, "stampfont: %s\n", WriteTargetMessage(written).c_str());
        return 1;
    }
    std::fprintf(stderr, "Stamp_FontT1name=%s\nStamp_FontFlags=%d\nStamp_CharSet=%d\nBinSize=%zu\n", name.name,
                 name.composite, name.charSet, program.size());
    return 0;
}
