#pragma once
// Where the settings file lives and how its sections are named.
#include <string>
#include <string_view>

// The settings file's full path: "$windir/ZKApps.ini" when windir is set and not
// empty (the name the player has on Windows), otherwise
// "$XDG_CONFIG_HOME/ZKApps.ini", and "$HOME/.config/ZKApps.ini" when
// XDG_CONFIG_HOME is unset, empty or not an absolute path. A folder that already
// ends with '/' gets no second one. Reads the environment on every call; the
// window computes it once, at start-up, and keeps it for the whole run.
std::string SettingsFilePath();

// The start of every section name: appTitle up to, not including, its last space
// ("ZK AMP 3.7" gives "ZK AMP"); a title without a space is used whole.
std::string SectionPrefix(std::string_view appTitle);
