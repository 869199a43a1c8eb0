/*
 * Converts between byte-string paths and file URIs. FileUri writes each path byte as is when it is
 * unreserved or "/", and as a three-character escape otherwise. FilePathFromUri checks the scheme
 * and host, cuts off any query or fragment, and decodes each escape back to its byte. The helpers
 * test plain ASCII ranges, so the result does not depend on the locale.
 */
#include "FileUri.h"

namespace {

bool Unreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
        || c == '_' || c == '~';
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

bool StartsWithFolded(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

} // namespace

std::string FileUri(std::string_view path)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    // Reserves the worst case, in which every byte is escaped to three characters.
    uri.reserve(uri.size() + path.size() * 3);
    for (const char ch : path) {
        const auto c = static_cast<unsigned char>(ch);
        if (Unreserved(c) || c == '/') {
            uri += ch;
        } else {
            uri += '%';
            uri += kHex[c >> 4];
            uri += kHex[c & 0x0F];
        }
    }
    return uri;
}

std::optional<std::string> FilePathFromUri(std::string_view uri)
{
    if (!StartsWithFolded(uri, "file://"))
        return std::nullopt;
    std::string_view rest = uri.substr(7);
    // The authority: empty or this machine.
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos)
        return std::nullopt;
    const std::string_view host = rest.substr(0, slash);
    // The size check makes "localhost" match only as the whole host, so "localhostx" is refused.
    if (!host.empty() && !(host.size() == 9 && StartsWithFolded(host, "localhost")))
        return std::nullopt;
    rest = rest.substr(slash);
    if (const std::size_t end = rest.find_first_of("?#"); end != std::string_view::npos)
        rest = rest.substr(0, end);

    std::string path;
    path.reserve(rest.size());
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] != '%') {
            path += rest[i];
            continue;
        }
        // A "%" needs two more characters after it; a trailing "%4" fails because i + 2 equals the
        // size.
        if (i + 2 >= rest.size())
            return std::nullopt;
        const int hi = HexValue(rest[i + 1]);
        const int lo = HexValue(rest[i + 2]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        // For example, "%C3" gives 12 * 16 + 3 = 195.
        path += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    // An escape such as "%00" could put a zero byte into the path, and a C string path cannot
    // carry one.
    if (path.find('\0') != std::string::npos)
        return std::nullopt;
    return path;
}
