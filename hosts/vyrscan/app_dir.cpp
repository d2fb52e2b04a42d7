/*
 * Picks the per-user directory and fills it with symbolic links to the installed language modules.
 * Failure comes back as text for the caller to print; an empty string means success.
 */
#include "hosts/vyrscan/app_dir.h"

#include <filesystem>
#include <system_error>

#include "platform/base/environment.h"
#include "platform/base/paths.h"
#include "platform/resource/language_module.h"

namespace fs = std::filesystem;

std::string DefaultAppDir() {
    // An XDG_CONFIG_HOME that is set but empty counts as unset. With HOME unset too, the path is
    // built from the root, as /.config/vyr.
    if (auto xdg = GetEnv("XDG_CONFIG_HOME"); xdg && !xdg->empty()) return JoinPath(*xdg, "vyr");
    return JoinPath(JoinPath(GetEnvOr("HOME", "/"), ".config"), "vyr");
}

std::string InstalledResourceDir() { return InstalledLanguageModuleDir(); }

std::string PrepareAppDir(const std::string& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return "cannot create the application directory " + dir + ": " + ec.message();
    const fs::path installed = InstalledResourceDir();
    if (installed.empty() || !fs::is_directory(installed, ec)) return {};
    for (const auto& entry : fs::directory_iterator(installed, ec)) {
        if (entry.path().extension() != ".dll") continue;
        const fs::path link = fs::path(dir) / entry.path().filename();
        // A module of the user's own stays; a link that leads nowhere is renewed.
        const auto status = fs::symlink_status(link, ec);
        // symlink_status looks at the link itself while exists follows it, so only a symlink whose
        // target is gone passes both tests. It has to go first, because create_symlink fails on a
        // name already taken.
        if (status.type() == fs::file_type::symlink && !fs::exists(link, ec))
            fs::remove(link, ec);
        else if (status.type() != fs::file_type::not_found)
            continue;
        fs::create_symlink(entry.path(), link, ec);
        if (ec) return "cannot link " + link.string() + ": " + ec.message();
    }
    return {};
}
