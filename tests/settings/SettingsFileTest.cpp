// Where the settings file lives and how its sections are named.
#include "SettingsFile.h"

#include "ScopedEnv.h"
#include "SettingsKeys.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <pwd.h>
#include <string>
#include <unistd.h>

namespace {

// nullopt leaves the variable unset, while "" sets it to the empty text; the two are tested
// separately.
struct PathCase {
    std::optional<std::string> windir, xdg, home;
    std::string expected;
};

// windir wins when it is set and not empty, then XDG_CONFIG_HOME when it is not empty and absolute
// ("relative/dir" is passed over), then HOME + "/.config". A trailing slash is not doubled, so "/"
// gives "/ZKApps.ini".
TEST(SettingsFilePath, WindirThenXdgConfigHomeThenHome)
{
    const auto none = std::nullopt;
    const PathCase cases[] = {
        { "/w", "/x", "/h", "/w/ZKApps.ini" },
        { "/w/", "/x", "/h", "/w/ZKApps.ini" },
        { "/", "/x", "/h", "/ZKApps.ini" },
        { "", "/x", "/h", "/x/ZKApps.ini" },
        { none, "/x", "/h", "/x/ZKApps.ini" },
        { none, "/x/", "/h", "/x/ZKApps.ini" },
        { none, none, "/h", "/h/.config/ZKApps.ini" },
        { none, "", "/h/", "/h/.config/ZKApps.ini" },
        { "", "relative/dir", "/h", "/h/.config/ZKApps.ini" },
        { none, none, "/home/\xE9l\xE8ve", "/home/\xE9l\xE8ve/.config/ZKApps.ini" },
    };
    for (const PathCase& c : cases) {
        const ScopedEnv windir("windir", c.windir);
        const ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
        const ScopedEnv home("HOME", c.home);
        EXPECT_EQ(SettingsFilePath(), c.expected);
    }
}

// With all three variables unset, the home folder from the user's password entry is used, and "/"
// is added only when it does not already end in one.
TEST(SettingsFilePath, WithoutHomeTheUsersEntryServes)
{
    const ScopedEnv windir("windir", std::nullopt);
    const ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt);
    const ScopedEnv home("HOME", std::nullopt);
    const passwd* entry = ::getpwuid(::getuid());
    ASSERT_NE(entry, nullptr);
    const std::string folder = entry->pw_dir;
    EXPECT_EQ(SettingsFilePath(), folder + (folder.back() == '/' ? "" : "/") + ".config/ZKApps.ini");
}

// Cuts at the last space and drops that space only: "x  y" gives "x ", a title without a space is
// kept whole, and " lead" gives "".
TEST(SectionPrefix, TheTitleUpToItsLastSpace)
{
    const std::pair<std::string, std::string> cases[] = {
        { "ZK AMP 3.7", "ZK AMP" },
        { "Title", "Title" },
        { "", "" },
        { "a b c", "a b" },
        { "trailing ", "trailing" },
        { " lead", "" },
        { "x  y", "x " },
    };
    for (const auto& [title, prefix] : cases)
        EXPECT_EQ(SectionPrefix(title), prefix) << title;
}

// FileKey(n) is "File" followed by n in decimal, with no padding.
TEST(SettingsKeys, SectionNamesAndFileKeys)
{
    const std::string prefix = SectionPrefix("ZK AMP 3.7");
    EXPECT_EQ(prefix + std::string(WindowSectionSuffix), "ZK AMP Window");
    EXPECT_EQ(prefix + std::string(OptionsSectionSuffix), "ZK AMP Options");
    EXPECT_EQ(prefix + std::string(SongFileListSectionSuffix), "ZK AMP SongFileList");
    EXPECT_EQ(FileKey(1), "File1");
    EXPECT_EQ(FileKey(10), "File10");
    EXPECT_EQ(FileKey(65535), "File65535");
}

} // namespace
