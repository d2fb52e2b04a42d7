/*
 * Fetches the names from the system's account database and host name call, then hands them out in
 * two buffer styles. GetUserName and GetComputerName report the size needed through CopyName,
 * while AccountNameOfUid cuts the name to fit.
 */
#include "platform/base/accounts.h"

#include <pwd.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// For "anna" needed is 5: a buffer of 4 fails and sets *size to 5, so the caller can retry with
// that size.
BOOL CopyName(const std::string& name, char* buffer, DWORD* size) {
    const DWORD needed = name.empty() ? 0 : static_cast<DWORD>(name.size() + 1);
    if (needed == 0 || buffer == nullptr || *size < needed) {
        *size = needed;
        return 0;
    }
    std::memcpy(buffer, name.c_str(), needed);
    *size = needed;
    return 1;
}

std::string AccountName(uid_t uid) {
    std::vector<char> work(16384);
    passwd entry{};
    passwd* found = nullptr;
    // A lookup error and an unknown uid both give an empty name. The entry's strings lie in work,
    // so the name is copied out before work goes.
    if (::getpwuid_r(uid, &entry, work.data(), work.size(), &found) != 0 || found == nullptr ||
        found->pw_name == nullptr)
        return {};
    return found->pw_name;
}

}  // namespace

BOOL GetUserName(char* buffer, DWORD* size) { return CopyName(AccountName(::geteuid()), buffer, size); }

BOOL GetComputerName(char* buffer, DWORD* size) {
    char host[256] = {};
    // One byte less than the array is offered, so the last zero stays as terminator even for a cut
    // name.
    if (::gethostname(host, sizeof host - 1) != 0) return CopyName({}, buffer, size);
    return CopyName(host, buffer, size);
}

const char* AccountNameOfUid(unsigned int uid, char* buffer, DWORD size) {
    if (size == 0) return buffer;
    const std::string name = AccountName(static_cast<uid_t>(uid));
    // With size 4, "anna" becomes "ann" and a terminator.
    std::strncpy(buffer, name.c_str(), size - 1);
    buffer[size - 1] = '\0';
    return buffer;
}
