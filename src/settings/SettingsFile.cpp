/*
 * Builds the settings file's path from the environment: windir if set, else an absolute
 * XDG_CONFIG_HOME, else the home folder's .config, with SettingsFileBaseName appended. It also
 * makes a section prefix by dropping a title's last space-separated word.
 */
#include "SettingsFile.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

#include "SettingsKeys.h"

namespace {

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// The user's home folder: HOME, or the password database's entry when HOME is
// unset or empty.
std::string homeFolder()
{
    std::string home = environment("HOME");
    if (home.empty()) {
        if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir)
            home = entry->pw_dir;
    }
    return home;
}

} // namespace

std::string SettingsFilePath()
{
    std::string folder = environment("windir");
    if (folder.empty()) {
        folder = environment("XDG_CONFIG_HOME");
        // A relative XDG_CONFIG_HOME is passed over like an unset one.
        if (folder.empty() || folder[0] != '/') {
            folder = homeFolder();
            // With no home known, this gives "/.config".
            if (folder.empty() || folder.back() != '/')
                folder += '/';
            folder += ".config";
        }
    }
    // Every branch above leaves folder non-empty, so back() has a byte to read.
    if (folder.back() != '/')
        folder += '/';
    return folder + std::string(SettingsFileBaseName);
}

std::string SectionPrefix(std::string_view appTitle)
{
    // For example, "Player 2.1" gives "Player", and a title without a space is kept whole.
    const std::size_t space = appTitle.rfind(' ');
    return std::string(space == std::string_view::npos ? appTitle : appTitle.substr(0, space));
}
