#pragma once
// Start-up's check of a saved play list against the disk.
#include <string>
#include <vector>

// Removes from list, in place and keeping the order of the rest, every path that
// does not name a regular file at this moment, after following links: missing
// files, folders, dangling links, devices, FIFOs and sockets all go, and so does a
// path that holds a NUL byte, which no file name can. Gives no message.
void DropMissingFiles(std::vector<std::string>& list);
