#include "submit/jobs/text_lines.h"

#include "platform/base/input_file.h"

bool LoadSettingsFile(const char* path, const char* what, SettingsFile& out) {
    out.stream.reset();
    const InputStatus status = ReadInputFile(path, kSettingsFileLimit, &out.bytes);
    if (status.fault == InputFault::kNotRegular || status.fault == InputFault::kTooLarge)
        std::fprintf(stderr, "%s\n", InputFileMessage(path, what, status, kSettingsFileLimit).c_str());
    if (!status) return false;
    out.stream.reset(::fmemopen(out.bytes.data(), out.bytes.size(), "r"));
    return out.stream != nullptr;
}

bool TextLines::Next(std::string& line) {
    if (m_back) {
        line = std::move(*m_back);
        m_back.reset();
        return true;
    }
    line.clear();
    for (;;) {
        int c = std::getc(m_file);
        if (c == EOF) break;
        if (c == '\r') {
            const int next = std::getc(m_file);
            if (next == '\n') {
                c = '\n';
            } else if (next != EOF) {
                std::ungetc(next, m_file);
            }
        }
        line.push_back(static_cast<char>(c));
        if (c == '\n') break;
    }
    return !line.empty();
}
