/*
 * Appends each path's bytes after the previous path's bytes and records where it ends. The
 * constructor sums the sizes first, so each buffer is allocated once.
 */
#include "PathList.h"

TPathList::TPathList(const std::vector<std::string>& paths)
{
    std::size_t total = 0;
    for (const std::string& path : paths)
        total += path.size();
    m_bytes.reserve(total);
    m_ends.reserve(paths.size());
    for (const std::string& path : paths)
        push_back(path);
}

std::string_view TPathList::operator[](std::size_t index) const
{
    // With ends {3, 7}, path 1 spans bytes 3 to 6.
    const std::size_t begin = index == 0 ? 0 : m_ends[index - 1];
    return std::string_view(m_bytes).substr(begin, m_ends[index] - begin);
}

void TPathList::push_back(std::string_view path)
{
    m_bytes.append(path);
    m_ends.push_back(m_bytes.size());
}
