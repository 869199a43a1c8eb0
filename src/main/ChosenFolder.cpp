#include "ChosenFolder.h"

#include <QByteArray>
#include <QFile>
#include <QStringList>

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>
#include <vector>

namespace {

bool isFolder(const std::string& path)
{
    struct stat st { };
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const std::string& path)
{
    struct stat st { };
    return ::lstat(path.c_str(), &st) == 0;
}

QString decoded(const std::string& bytes)
{
    return QFile::decodeName(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

std::string encoded(const QString& text)
{
    return QFile::encodeName(text).toStdString();
}

// The entry of folder whose name the dialog shows as part; empty when none does.
std::string entryShownAs(const std::string& folder, const QString& part)
{
    DIR* dir = ::opendir(folder.empty() ? "/" : folder.c_str());
    if (!dir)
        return {};
    std::vector<std::string> matches;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != ".." && decoded(name) == part)
            matches.push_back(name);
    }
    ::closedir(dir);
    // Several names that all read the same: the first in byte order that is a
    // folder, so the choice never depends on the order the folder lists them in.
    std::sort(matches.begin(), matches.end());
    for (const std::string& name : matches)
        if (isFolder(folder + "/" + name))
            return name;
    return matches.empty() ? std::string() : matches.front();
}

} // namespace

std::string ChosenFolderBytes(const QString& chosen)
{
    if (!chosen.startsWith(QLatin1Char('/'))) {
        std::string plain = encoded(chosen);
        while (plain.size() > 1 && plain.back() == '/')
            plain.pop_back();
        return plain;
    }
    std::string path;
    for (const QString& part : chosen.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        std::string name = encoded(part);
        if (!exists(path + "/" + name)) {
            const std::string found = entryShownAs(path, part);
            if (!found.empty())
                name = found;
        }
        path += "/" + name;
    }
    return path.empty() ? std::string("/") : path;
}

QString DialogStartFolder(const std::string& folder)
{
    std::string start = folder;
    while (!start.empty() && encoded(decoded(start)) != start) {
        // Up one folder: the last part goes, its parent's delimiter stays.
        while (start.size() > 1 && start.back() == '/')
            start.pop_back();
        const std::size_t slash = start.rfind('/');
        start = slash == std::string::npos ? std::string() : start.substr(0, slash + 1);
    }
    return decoded(start);
}
