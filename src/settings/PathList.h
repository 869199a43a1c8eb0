#pragma once
// A copy of a list of paths that costs little more than their bytes: the paths stand
// end to end in one buffer, each found by where it ends. A save takes the play list
// so, since a vector of strings would cost a heap block and a string object per path
// beside their bytes (about half as much again for a list of 65,535 paths).
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class TPathList {
public:
    TPathList() = default;
    // A copy of paths, in one allocation for the bytes and one for the ends.
    explicit TPathList(const std::vector<std::string>& paths);

    std::size_t size() const { return m_ends.size(); }
    std::string_view operator[](std::size_t index) const;
    void push_back(std::string_view path);

private:
    std::string m_bytes;
    // Where each path ends in m_bytes; it starts where the one before it ends.
    std::vector<std::size_t> m_ends;
};
