#pragma once
// Helpers shared by the settings suite: profiles made from bytes built in code,
// and a child process that runs without root's privileges.
#include "PrivateProfile.h"
#include "TempDir.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The profile of a settings file holding exactly these bytes, at dir/ZKApps.ini.
TPrivateProfile profileOf(const TempDir& dir, std::string_view bytes);

// The names in folder, sorted, without "." and "..".
std::vector<std::string> folderNames(const std::string& folder);

// Permission bits of path (after links), or -1 when it cannot be examined.
int modeOf(const std::string& path);

// Runs body in a forked child, as the user nobody when the tests run as root, so
// that permissions apply as they do to an ordinary user. Returns the child's
// exit code (98 when body throws), 100 + the signal that ended it, or -1 when it
// could not run.
int runAsUser(const std::function<int()>& body, bool dropPrivileges = true);

// Outcome codes of a save made in a child process.
enum SaveOutcome : int {
    SavedWithoutError = 10,
    FailedWithTheRightText = 11,
    FailedWithAnotherText = 12,
    FailedOtherwise = 13,
};

// Runs profile.Save() and tells how it went; the error text must be exactly
// "Unable to write to " + the profile's file name.
int saveOutcome(const TPrivateProfile& profile);
