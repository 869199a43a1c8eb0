#include "ScanFolder.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr unsigned char lower(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

using DirId = std::pair<dev_t, ino_t>;

class Scanner {
public:
    Scanner(std::vector<std::string_view> masks, bool recurse, std::vector<std::string>& list)
        : m_masks(std::move(masks)), m_recurse(recurse), m_list(list) {}

    std::size_t scan(const std::string& folder)
    {
        // The folder is read into memory and closed before its sub-folders are
        // searched, so the depth of a tree never costs one open descriptor a level.
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return 0;
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !m_visited.insert({st.st_dev, st.st_ino}).second) {
            ::close(fd);
            return 0;
        }
        DIR* dir = ::fdopendir(fd);
        if (!dir) {
            ::close(fd);
            return 0;
        }

        std::size_t count = 0;
        std::vector<std::string> subFolders;
        errno = 0;
        while (const dirent* e = ::readdir(dir)) {
            const char* name = e->d_name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
                continue;
            unsigned char type = e->d_type;
            if (type == DT_LNK || type == DT_UNKNOWN) {
                // Follow links; an entry that vanished or dangles is left out.
                struct stat target {};
                if (::fstatat(::dirfd(dir), name, &target, 0) != 0)
                    continue;
                type = S_ISDIR(target.st_mode) ? DT_DIR : S_ISREG(target.st_mode) ? DT_REG : DT_UNKNOWN;
            }
            if (type == DT_DIR) {
                if (m_recurse && name[0] != '.')
                    subFolders.emplace_back(name);
            } else if (type == DT_REG) {
                const std::string_view n(name);
                for (std::string_view mask : m_masks) {
                    if (MatchesMask(n, mask)) {
                        std::string path;
                        path.reserve(folder.size() + n.size());
                        path.append(folder).append(n);
                        m_list.push_back(std::move(path));
                        ++count;
                    }
                }
            }
        }
        ::closedir(dir);

        for (const std::string& sub : subFolders)
            count += scan(folder + sub + '/');
        return count;
    }

private:
    std::vector<std::string_view> m_masks;
    bool m_recurse;
    std::vector<std::string>& m_list;
    std::set<DirId> m_visited;
};

} // namespace

bool MatchesMask(std::string_view name, std::string_view mask)
{
    // Greedy match with backtracking to the last '*': linear for masks with one star.
    std::size_t n = 0, m = 0, starMask = std::string_view::npos, starName = 0;
    while (n < name.size()) {
        if (m < mask.size() && mask[m] == '*') {
            starMask = m++;
            starName = n;
        } else if (m < mask.size()
                   && (mask[m] == '?'
                       || lower(static_cast<unsigned char>(mask[m])) == lower(static_cast<unsigned char>(name[n])))) {
            ++m;
            ++n;
        } else if (starMask != std::string_view::npos) {
            m = starMask + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == '*')
        ++m;
    return m == mask.size();
}

std::vector<std::string_view> SplitMasks(std::string_view masks)
{
    std::vector<std::string_view> out;
    std::size_t pos;
    while ((pos = masks.find(';')) != std::string_view::npos) {
        out.push_back(masks.substr(0, pos));
        masks.remove_prefix(pos + 1);
    }
    out.push_back(masks);
    return out;
}

std::size_t ScanFolder(const std::string& folder, std::string_view masks, bool includeSubFolders,
                       std::vector<std::string>& list)
{
    std::vector<std::string_view> split = SplitMasks(masks);
    // An empty mask matches nothing, as a search for an empty pattern finds no file.
    std::erase_if(split, [](std::string_view m) { return m.empty(); });
    Scanner scanner(std::move(split), includeSubFolders, list);
    return scanner.scan(folder);
}
