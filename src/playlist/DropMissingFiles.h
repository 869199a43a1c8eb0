#pragma once
// Start-up's check of a saved play list against the disk.
#include <string>
#include <vector>

// Removes from list, in place and keeping the order of the rest, every path that
// does not name a regular file at this moment, after following links: missing
// files, folders, dangling links, devices, FIFOs and sockets all go, and so does a
// path that holds a NUL byte, which no file name can. Gives no message.
void DropMissingFiles(std::vector<std::string>& list);

// The start-up's check of the saved play list: DropMissingFiles, except when none
// of the list's files exists (the whole library is on a drive that is not mounted
// yet, or a share that is offline). Such a list is left whole, so that the window
// shows it and no save loses it; it then plays as files that are gone do. Every
// entry is looked at, so a library of which any file is there, on any drive, is
// checked as DropMissingFiles checks it. True when a list that is not empty was
// left whole for that reason.
bool DropMissingSavedFiles(std::vector<std::string>& list);
