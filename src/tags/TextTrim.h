#pragma once
// Byte-string trimming shared by the tag readers. A byte counts as blank when
// its unsigned value is 0x20 or less: spaces, zero fill and control bytes such
// as an ID3v2 text-encoding byte. Bytes of 0x80 and above are never blank.
#include <string>
#include <string_view>

namespace tagtext {

inline bool IsBlank(char c)
{
    return static_cast<unsigned char>(c) <= 0x20;
}

inline std::string TrimRight(std::string_view s)
{
    std::size_t end = s.size();
    while (end > 0 && IsBlank(s[end - 1]))
        --end;
    return std::string(s.substr(0, end));
}

inline std::string Trim(std::string_view s)
{
    std::size_t begin = 0;
    while (begin < s.size() && IsBlank(s[begin]))
        ++begin;
    return TrimRight(s.substr(begin));
}

} // namespace tagtext
