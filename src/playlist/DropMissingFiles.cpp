#include "DropMissingFiles.h"

#include <algorithm>
#include <sys/stat.h>

namespace {

bool isPlayableFile(const std::string& path)
{
    if (path.empty() || path.find('\0') != std::string::npos)
        return false;
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

void DropMissingFiles(std::vector<std::string>& list)
{
    list.erase(std::remove_if(list.begin(), list.end(), [](const std::string& path) { return !isPlayableFile(path); }),
        list.end());
}
