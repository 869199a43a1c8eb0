#pragma once
// The folder dialog speaks QString, the file system bytes. A folder whose name is
// not valid UTF-8 (a Latin-1 name from an old rip) comes back from the dialog with
// replacement characters, and encoding that text again gives bytes that name
// nothing. These functions find the real bytes again, and give the dialog a
// starting folder it can show.
#include <QString>

#include <string>

// The bytes of the folder the dialog answered with. Each part of the path that
// exists as encoded is taken as it is; any other part is looked up among its
// parent's entries, as the entry whose name the dialog would show as that part (the
// first such entry in byte order, a folder or a link to one). A part found neither
// way is kept as encoded. No trailing delimiter, except for the root.
std::string ChosenFolderBytes(const QString& chosen);

// The folder the dialog starts in for a folder kept as bytes: the folder itself
// when its name reads back as the same bytes, else its nearest parent that does.
QString DialogStartFolder(const std::string& folder);
