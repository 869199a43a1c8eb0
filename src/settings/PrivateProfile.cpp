#include "PrivateProfile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <functional>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// The space, tab, LF, vertical tab, form feed, CR and Ctrl+Z.
bool isBlank(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r') || c == '\x1A';
}

char foldCase(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string_view trimLeft(std::string_view s)
{
    std::size_t a = 0;
    while (a < s.size() && isBlank(s[a]))
        ++a;
    return s.substr(a);
}

std::string_view trimRight(std::string_view s)
{
    std::size_t b = s.size();
    while (b > 0 && isBlank(s[b - 1]))
        --b;
    return s.substr(0, b);
}

std::string_view trimBlanks(std::string_view s)
{
    return trimRight(trimLeft(s));
}

bool hasLineBreak(std::string_view s)
{
    return std::memchr(s.data(), '\n', s.size()) || std::memchr(s.data(), '\r', s.size());
}

std::string_view endingBytes(std::uint8_t ending)
{
    static constexpr std::string_view bytes[] = { "", "\n", "\r", "\r\n" };
    return bytes[ending];
}

// The integer forms of a value: decimal with an optional sign, or hexadecimal
// after '$', or after "0x"/"0X" in a text longer than two bytes. The number must
// fit in 32 bits as written; there is no wrap-around.
bool parseInteger(std::string_view text, int& result)
{
    std::size_t i = 0;
    unsigned base = 10;
    bool negative = false;
    if (!text.empty() && text[0] == '$') {
        base = 16;
        i = 1;
    } else if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        i = 2;
    } else if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        negative = text[0] == '-';
        i = 1;
    }
    if (i == text.size())
        return false;
    const std::int64_t limit = negative ? -static_cast<std::int64_t>(INT_MIN) : INT_MAX;
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            return false;
        value = value * base + digit;
        if (value > limit)
            return false;
    }
    result = static_cast<int>(negative ? -value : value);
    return true;
}

// Follows symbolic links from path to the file they finally name, which need not
// exist. Relative link texts count from the link's own folder.
bool resolveLinks(const std::string& path, std::string& target)
{
    std::string current = path;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st;
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            target = current;
            return true;
        }
        char buffer[PATH_MAX + 1];
        const ssize_t n = ::readlink(current.c_str(), buffer, sizeof buffer);
        if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer)
            return false;
        const std::string link(buffer, static_cast<std::size_t>(n));
        if (link[0] == '/') {
            current = link;
        } else {
            const std::size_t slash = current.rfind('/');
            current = (slash == std::string::npos ? std::string() : current.substr(0, slash + 1)) + link;
        }
    }
    return false;
}

// Makes folder and its missing parents with mode 0700, as the XDG base-directory
// rules ask for the configuration folder. Failures show up at the first write.
void makeFolders(const std::string& folder)
{
    struct stat st;
    if (::stat(folder.c_str(), &st) == 0)
        return;
    for (std::size_t i = 1; i < folder.size(); ++i)
        if (folder[i] == '/')
            ::mkdir(folder.substr(0, i).c_str(), 0700);
    ::mkdir(folder.c_str(), 0700);
}

using Pieces = std::vector<std::string_view>;

// Writes the pieces in order, in one writev call when the system takes them all.
bool writeAll(int fd, const Pieces& pieces)
{
    std::vector<iovec> vec;
    vec.reserve(pieces.size());
    for (const std::string_view piece : pieces)
        if (!piece.empty())
            vec.push_back(iovec { const_cast<char*>(piece.data()), piece.size() });
    std::size_t first = 0;
    while (first < vec.size()) {
        const int count = static_cast<int>(std::min<std::size_t>(vec.size() - first, IOV_MAX));
        const ssize_t n = ::writev(fd, vec.data() + first, count);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        // Skips what was written, which may end inside a piece.
        auto left = static_cast<std::size_t>(n);
        while (left > 0 && left >= vec[first].iov_len)
            left -= vec[first++].iov_len;
        if (left > 0) {
            vec[first].iov_base = static_cast<char*>(vec[first].iov_base) + left;
            vec[first].iov_len -= left;
        }
    }
    return true;
}

// Writes a new file's bytes to fd; false when a write fails.
using Filler = std::function<bool(int fd)>;

// Gathers small writes into one buffer and hands it to the file when it is full, so
// that a long run of short lines costs a write call per 64 KiB.
class TBufferedFile {
public:
    explicit TBufferedFile(int fd)
        : m_fd(fd)
    {
        m_buffer.reserve(Size);
    }
    void add(std::string_view bytes)
    {
        if (m_buffer.size() + bytes.size() > Size && !flush())
            return;
        if (bytes.size() >= Size)
            m_ok = m_ok && writeAll(m_fd, Pieces { bytes });
        else
            m_buffer.append(bytes);
    }
    // Writes what waits; false once any write has failed.
    bool flush()
    {
        if (m_ok && !m_buffer.empty())
            m_ok = writeAll(m_fd, Pieces { m_buffer });
        m_buffer.clear();
        return m_ok;
    }

private:
    static constexpr std::size_t Size = std::size_t { 64 } << 10;
    int m_fd;
    std::string m_buffer;
    bool m_ok = true;
};

// Gives the new file the old one's owner (where allowed) and permission bits,
// writes the text and flushes it to the disk.
bool fillFile(int fd, const Filler& text, const struct stat* old)
{
    if (old) {
        if (old->st_uid != ::geteuid() || old->st_gid != ::getegid()) {
            // Only a privileged process may give a file away, so the result is not
            // checked: an ordinary user's save makes the file the user's own, as an
            // editor's would.
            [[maybe_unused]] const int given = ::fchown(fd, old->st_uid, old->st_gid);
        }
        if (::fchmod(fd, old->st_mode & 07777) != 0)
            return false;
    }
    return text(fd) && ::fsync(fd) == 0;
}

// Gives an unnamed O_TMPFILE file the name temp. Without CAP_DAC_READ_SEARCH only
// the /proc link can do it; AT_EMPTY_PATH serves where /proc is not mounted.
bool nameAnonymousFile(int fd, const std::string& temp)
{
    char proc[64];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    if (::linkat(AT_FDCWD, proc, AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return true;
    return ::linkat(fd, "", AT_FDCWD, temp.c_str(), AT_EMPTY_PATH) == 0;
}

// Leaves the flushed text in a new file named temp inside folder, or returns false
// and leaves nothing. The file is written unnamed where the file system allows, so
// that a crash while writing leaves no file at all; it gets its name only once
// its bytes are on the disk.
bool writeNewFile(const std::string& folder, const std::string& temp, const Filler& text, const struct stat* old)
{
    // A new settings file gets 0644 less the umask, which open applies; a replaced
    // one gets its old bits from fillFile and is private until then.
    const mode_t createMode = old ? 0600 : 0644;
    int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, createMode);
    if (fd >= 0) {
        if (!fillFile(fd, text, old)) {
            ::close(fd);
            return false;
        }
        ::unlink(temp.c_str()); // left by a save that crashed before its rename
        const bool named = nameAnonymousFile(fd, temp);
        if (::close(fd) != 0) {
            if (named)
                ::unlink(temp.c_str());
            return false;
        }
        if (named)
            return true;
        // The file system cannot name an unnamed file: write a named one instead.
    }
    ::unlink(temp.c_str());
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, createMode);
    if (fd < 0)
        return false;
    const bool filled = fillFile(fd, text, old);
    if (::close(fd) != 0 || !filled) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

// Replaces the file that path names (through any links) by what text writes, in one
// rename.
bool replaceFile(const std::string& path, const Filler& text)
{
    std::string target;
    if (!resolveLinks(path, target))
        return false;
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".")
        : slash == 0                                      ? std::string("/")
                                                          : target.substr(0, slash);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    if (name.empty())
        return false;

    struct stat old;
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (exists) {
        // A file without any write bit is read-only, also to root, which access()
        // would let through; an ordinary user also needs the right to write it.
        if (!S_ISREG(old.st_mode) || (old.st_mode & 0222) == 0
            || ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
            return false;
    } else if (errno != ENOENT) {
        return false;
    } else {
        makeFolders(folder);
    }

    const std::string temp = (folder == "/" ? std::string() : folder) + "/." + name + ".new";
    if (!writeNewFile(folder, temp, text, exists ? &old : nullptr))
        return false;
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    // The rename itself reaches the disk with the folder. Some file systems cannot
    // flush a folder; the new file is in place all the same.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

} // namespace

EProfileWriteError::EProfileWriteError(const std::string& fileName)
    : std::runtime_error("Unable to write to " + fileName)
{ }

std::size_t TPrivateProfile::NameHash::operator()(std::string_view s) const noexcept
{
    std::uint64_t h = 14695981039346656037ull;
    for (char c : s) {
        h ^= static_cast<unsigned char>(foldCase(c));
        h *= 1099511628211ull;
    }
    return static_cast<std::size_t>(h);
}

bool TPrivateProfile::NameEqual::operator()(std::string_view a, std::string_view b) const noexcept
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (foldCase(a[i]) != foldCase(b[i]))
            return false;
    return true;
}

std::size_t TPrivateProfile::KeyIndex::probe(
    const TPrivateProfile& profile, const std::vector<Line>& lines, std::string_view name, std::uint32_t hash) const
{
    const std::uint16_t tag = tagOf(hash);
    const std::size_t mask = m_tags.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        if (m_tags[i] == 0)
            return i;
        if (m_tags[i] == tag && NameEqual()(profile.nameOf(lines[m_numbers[i]]), name))
            return i;
    }
}

std::uint32_t TPrivateProfile::KeyIndex::find(
    const TPrivateProfile& profile, const std::vector<Line>& lines, std::string_view name) const
{
    if (m_count == 0)
        return None;
    const std::size_t i = probe(profile, lines, name, static_cast<std::uint32_t>(NameHash()(name)));
    return m_tags[i] == 0 ? None : m_numbers[i];
}

void TPrivateProfile::KeyIndex::insert(
    const TPrivateProfile& profile, const std::vector<Line>& lines, std::string_view name, std::uint32_t number)
{
    if (2 * (m_count + 1) > m_tags.size())
        grow();
    const auto hash = static_cast<std::uint32_t>(NameHash()(name));
    const std::size_t i = probe(profile, lines, name, hash);
    if (m_tags[i] != 0)
        return;
    m_tags[i] = tagOf(hash);
    m_numbers[i] = number;
    m_hashes[i] = hash;
    ++m_count;
}

void TPrivateProfile::KeyIndex::reserve(std::size_t count)
{
    while (2 * count > m_tags.size())
        grow();
}

void TPrivateProfile::KeyIndex::grow()
{
    const std::size_t size = std::max<std::size_t>(16, 2 * m_tags.size());
    std::vector<std::uint16_t> tags(size);
    std::vector<std::uint32_t> numbers(size), hashes(size);
    const std::size_t mask = size - 1;
    for (std::size_t j = 0; j < m_tags.size(); ++j) {
        if (m_tags[j] == 0)
            continue;
        std::size_t i = m_hashes[j] & mask;
        while (tags[i] != 0)
            i = (i + 1) & mask;
        tags[i] = m_tags[j];
        numbers[i] = m_numbers[j];
        hashes[i] = m_hashes[j];
    }
    m_tags.swap(tags);
    m_numbers.swap(numbers);
    m_hashes.swap(hashes);
}

int TPrivateProfile::openForReading(std::size_t& size)
{
    const int fd = ::open(m_fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        m_unreadable = errno != ENOENT;
        return -1;
    }
    // O_NONBLOCK keeps a FIFO in the file's place from blocking the open; it is
    // refused here with every other file that is not regular.
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > MaxFileSize) {
        m_unreadable = true;
        ::close(fd);
        return -1;
    }
    size = static_cast<std::size_t>(st.st_size);
    return fd;
}

TPrivateProfile::TPrivateProfile(std::string fileName)
    : m_fileName(std::move(fileName))
{
    std::string bytes;
    std::size_t size = 0;
    if (const int fd = openForReading(size); fd >= 0) {
        // The size is a hint only: the file may change while it is read. Room
        // for as much again and some more lets a save append its sections
        // without moving the text; pages that are never written cost nothing.
        bytes.reserve(2 * size + size / 4 + 65536);
        bytes.resize(size + 1);
        std::size_t used = 0;
        for (;;) {
            if (used == bytes.size()) {
                if (bytes.size() > MaxFileSize) {
                    m_unreadable = true;
                    break;
                }
                bytes.resize(bytes.size() * 2);
            }
            const ssize_t n = ::read(fd, bytes.data() + used, bytes.size() - used);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                m_unreadable = true;
                break;
            }
            if (n == 0)
                break;
            used += static_cast<std::size_t>(n);
        }
        bytes.resize(m_unreadable ? 0 : used);
        ::close(fd);
    }
    parse(std::move(bytes));
}

TPrivateProfile::TPrivateProfile(std::string fileName, std::string_view takenSection, const TakeKey& take)
    : m_fileName(std::move(fileName))
    , m_partial(true)
    , m_takenSection(trimBlanks(takenSection))
{
    clearSections();
    std::size_t size = 0;
    const int fd = openForReading(size);
    if (fd < 0)
        return;
    const std::string_view taken = m_takenSection;
    bool inTaken = false, takenSeen = false;
    Section* current = m_sections.back().get();
    const auto onLine = [&](std::string_view bytes, std::size_t begin, std::size_t length, Ending ending) {
        const std::size_t at = m_text.size();
        m_text.append(bytes.substr(begin, length + endingBytes(static_cast<std::uint8_t>(ending)).size()));
        const Line line = makeLine(at, length, ending);
        if (line.kind == Kind::Header) {
            inTaken = !takenSeen && NameEqual()(nameOf(line), taken);
            takenSeen = takenSeen || inTaken;
        } else if (inTaken && line.kind == Kind::Key) {
            const std::string_view value = line.hasEquals ? readValue(line) : std::string_view();
            if (take(nameOf(line), line.hasEquals ? &value : nullptr)) {
                m_text.resize(at);
                return;
            }
        }
        placeLine(current, line);
    };
    // buffer holds the start of a line that the next piece goes on with. A piece is
    // at least as long as what waits, so a line of any length is read in linear time.
    std::string buffer;
    std::size_t total = 0;
    for (bool end = false; !end;) {
        const std::size_t waiting = buffer.size();
        const std::size_t piece = std::max(ReadPieceSize, waiting);
        buffer.resize(waiting + piece);
        ssize_t n;
        do
            n = ::read(fd, buffer.data() + waiting, piece);
        while (n < 0 && errno == EINTR);
        total += n > 0 ? static_cast<std::size_t>(n) : 0;
        if (n < 0 || total > MaxFileSize) {
            m_unreadable = true;
            break;
        }
        buffer.resize(waiting + static_cast<std::size_t>(n));
        end = n == 0;
        const std::size_t used = splitLines(buffer, end, [&](std::size_t begin, std::size_t length, Ending ending) {
            onLine(buffer, begin, length, ending);
        });
        buffer.erase(0, used);
    }
    ::close(fd);
    if (m_unreadable) {
        m_text.clear();
        clearSections();
    }
}

TPrivateProfile::~TPrivateProfile() = default;

// The sections move with their owners; the cached pointer must not stay behind
// in the object moved from.
TPrivateProfile::TPrivateProfile(TPrivateProfile&& other) noexcept
    : m_fileName(std::move(other.m_fileName))
    , m_text(std::move(other.m_text))
    , m_sections(std::move(other.m_sections))
    , m_byName(std::move(other.m_byName))
    , m_lastSection(std::exchange(other.m_lastSection, nullptr))
    , m_unreadable(other.m_unreadable)
    , m_partial(other.m_partial)
    , m_takenSection(std::move(other.m_takenSection))
{ }

TPrivateProfile& TPrivateProfile::operator=(TPrivateProfile&& other) noexcept
{
    if (this != &other) {
        m_fileName = std::move(other.m_fileName);
        m_text = std::move(other.m_text);
        m_sections = std::move(other.m_sections);
        m_byName = std::move(other.m_byName);
        m_lastSection = std::exchange(other.m_lastSection, nullptr);
        m_unreadable = other.m_unreadable;
        m_partial = other.m_partial;
        m_takenSection = std::move(other.m_takenSection);
    }
    return *this;
}

std::string_view TPrivateProfile::textOf(const Line& line) const
{
    return std::string_view(m_text).substr(line.begin, line.size);
}

std::string_view TPrivateProfile::nameOf(const Line& line) const
{
    return std::string_view(m_text).substr(line.begin + line.nameBegin, line.nameSize);
}

std::string_view TPrivateProfile::valueOf(const Line& line) const
{
    return std::string_view(m_text).substr(line.begin + line.valueBegin, line.valueSize);
}

TPrivateProfile::Line TPrivateProfile::makeLine(std::size_t begin, std::size_t size, Ending ending) const
{
    Line line;
    line.begin = begin;
    line.size = static_cast<std::uint32_t>(size);
    line.ending = ending;
    const std::string_view raw = textOf(line);
    const std::string_view text = trimBlanks(raw);
    if (text.empty())
        return line;
    const auto offset = [&](std::string_view part) { return static_cast<std::uint32_t>(part.data() - raw.data()); };
    const std::size_t close = text[0] == '[' ? text.rfind(']') : std::string_view::npos;
    if (close != std::string_view::npos) {
        const std::string_view name = trimBlanks(text.substr(1, close - 1));
        line.kind = Kind::Header;
        line.nameBegin = offset(name);
        line.nameSize = static_cast<std::uint32_t>(name.size());
        return line;
    }
    line.kind = Kind::Key;
    const std::size_t equals = text.find('=');
    line.hasEquals = equals != std::string_view::npos;
    const std::string_view name = line.hasEquals ? trimRight(text.substr(0, equals)) : text;
    line.nameBegin = offset(name);
    line.nameSize = static_cast<std::uint32_t>(name.size());
    if (line.hasEquals) {
        const std::string_view value = trimLeft(text.substr(equals + 1));
        line.valueBegin = offset(value);
        line.valueSize = static_cast<std::uint32_t>(value.size());
    }
    return line;
}

template <class OnLine> std::size_t TPrivateProfile::splitLines(std::string_view text, bool final, OnLine&& onLine)
{
    const char* const p = text.data();
    const std::size_t n = text.size();
    // The next LF and the next CR at or after pos, each searched again only once
    // pos has passed it.
    const auto next = [&](char c, std::size_t from) {
        const void* found = from < n ? std::memchr(p + from, c, n - from) : nullptr;
        return found ? static_cast<std::size_t>(static_cast<const char*>(found) - p) : n;
    };
    std::size_t lf = next('\n', 0);
    std::size_t cr = next('\r', 0);
    std::size_t pos = 0;
    while (pos < n) {
        if (lf < pos)
            lf = next('\n', pos);
        if (cr < pos)
            cr = next('\r', pos);
        const std::size_t end = std::min(lf, cr);
        // Without the rest of the text, a line without an ending may go on and a CR
        // at the end may be the first half of a CRLF.
        if (!final && (end == n || (end == n - 1 && p[end] == '\r')))
            break;
        Ending ending = Ending::None;
        std::size_t following = end;
        if (end < n && p[end] == '\n') {
            ending = Ending::LF;
            following = end + 1;
        } else if (end < n && end + 1 < n && p[end + 1] == '\n') {
            ending = Ending::CRLF;
            following = end + 2;
        } else if (end < n) {
            ending = Ending::CR;
            following = end + 1;
        }
        onLine(pos, end - pos, ending);
        pos = following;
    }
    return pos;
}

void TPrivateProfile::clearSections()
{
    m_sections.clear();
    m_byName.clear();
    forgetLastSection();
    m_sections.push_back(std::make_unique<Section>());
}

void TPrivateProfile::placeLine(Section*& current, const Line& line)
{
    if (line.kind == Kind::Header) {
        m_sections.push_back(std::make_unique<Section>());
        current = m_sections.back().get();
        current->hasHeader = true;
        current->header = line;
        indexSection(current);
    } else {
        addLine(*current, line);
    }
}

void TPrivateProfile::parse(std::string text)
{
    m_text = std::move(text);
    clearSections();
    Section* current = m_sections.back().get();
    splitLines(m_text, true,
        [&](std::size_t begin, std::size_t size, Ending ending) { placeLine(current, makeLine(begin, size, ending)); });
}

void TPrivateProfile::addLine(Section& section, const Line& line)
{
    if (line.kind == Kind::Blank) {
        section.trailing.push_back(line);
        return;
    }
    section.body.insert(section.body.end(), section.trailing.begin(), section.trailing.end());
    section.trailing.clear();
    section.body.push_back(line);
    if (section.indexed)
        section.keys.insert(*this, section.body, nameOf(line), static_cast<std::uint32_t>(section.body.size() - 1));
}

std::uint32_t TPrivateProfile::findKey(const Section& section, std::string_view key) const
{
    if (!section.indexed) {
        section.keys.reserve(section.body.size());
        for (std::size_t i = 0; i < section.body.size(); ++i)
            if (section.body[i].kind == Kind::Key)
                section.keys.insert(*this, section.body, nameOf(section.body[i]), static_cast<std::uint32_t>(i));
        section.indexed = true;
    }
    return section.keys.find(*this, section.body, key);
}

void TPrivateProfile::indexSection(Section* section)
{
    const std::string_view name = nameOf(section->header);
    auto it = m_byName.find(name);
    if (it == m_byName.end())
        it = m_byName.emplace(std::string(name), std::vector<Section*>()).first;
    it->second.push_back(section);
}

TPrivateProfile::Section* TPrivateProfile::findSection(std::string_view name) const
{
    if (m_lastSection && NameEqual()(nameOf(m_lastSection->header), name))
        return m_lastSection;
    const auto it = m_byName.find(name);
    if (it == m_byName.end())
        return nullptr;
    m_lastSection = it->second.front();
    return m_lastSection;
}

TPrivateProfile::Line TPrivateProfile::appendLine(std::string_view bytes)
{
    const std::size_t begin = m_text.size();
    m_text.append(bytes).append("\r\n");
    return makeLine(begin, bytes.size(), Ending::CRLF);
}

void TPrivateProfile::endLine(Line& line)
{
    if (line.ending == Ending::None) {
        line.ending = Ending::CRLF;
        line.endingInText = false;
    }
}

void TPrivateProfile::endLastLine()
{
    for (auto it = m_sections.rbegin(); it != m_sections.rend(); ++it) {
        Section& section = **it;
        if (!section.trailing.empty())
            return endLine(section.trailing.back());
        if (!section.body.empty())
            return endLine(section.body.back());
        if (section.hasHeader)
            return endLine(section.header);
    }
}

std::string_view TPrivateProfile::readValue(const Line& line) const
{
    std::string_view value = valueOf(line);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return value.substr(0, MaxValueSize);
}

std::string TPrivateProfile::ReadString(std::string_view section, std::string_view key, std::string_view def) const
{
    if (const Section* s = findSection(trimBlanks(section))) {
        const std::uint32_t number = findKey(*s, trimBlanks(key));
        if (number != KeyIndex::None && s->body[number].hasEquals)
            return std::string(readValue(s->body[number]));
    }
    return std::string(trimRight(def).substr(0, MaxValueSize));
}

int TPrivateProfile::ReadInteger(std::string_view section, std::string_view key, int def) const
{
    int value;
    return parseInteger(ReadString(section, key, ""), value) ? value : def;
}

bool TPrivateProfile::ReadBool(std::string_view section, std::string_view key, bool def) const
{
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

bool TPrivateProfile::WriteString(std::string_view section, std::string_view key, std::string_view value)
{
    section = trimBlanks(section);
    key = trimBlanks(key);
    // A line break would end the line inside the text and start lines of the
    // caller's making: a key or a section of its own, in any section.
    if (hasLineBreak(section) || hasLineBreak(key) || hasLineBreak(value))
        return false;
    Section* s = findSection(section);
    const std::uint32_t index = s ? findKey(*s, key) : KeyIndex::None;
    const bool replace = index != KeyIndex::None;
    const bool added = !s;
    if (added) {
        endLastLine();
        auto created = std::make_unique<Section>();
        created->hasHeader = true;
        created->indexed = true;
        created->header = appendLine("[" + std::string(section) + "]");
        s = created.get();
        m_sections.push_back(std::move(created));
        indexSection(s);
    }

    // The new line goes to the end of m_text. A replaced key keeps the file's
    // spelling, which is copied from m_text itself, by position, since the append
    // may move the text.
    const std::size_t begin = m_text.size();
    if (replace) {
        const Line& old = s->body[index];
        m_text.append(m_text, old.begin + old.nameBegin, old.nameSize);
    } else {
        m_text.append(key);
    }
    m_text.append(1, '=').append(value);
    const Line line = makeLine(begin, m_text.size() - begin, Ending::CRLF);
    m_text.append("\r\n");
    // The line as it would read back from the file. When it is no key line (a
    // header made of a key such as "[a" and a value such as "b]"), the file's
    // structure changes, and the whole text is parsed again, as the next call on
    // the file would see it. A key holding '=' makes a key line of its first part,
    // which the index below takes as it stands.
    const bool structural = line.kind != Kind::Key;

    if (replace) {
        s->body[index] = line;
    } else {
        // The new line goes after the last non-blank line, before the blank lines
        // that end the section; the line before it may be the file's last one.
        if (s->trailing.empty())
            endLine(s->body.empty() ? s->header : s->body.back());
        s->body.push_back(line);
        if (s->indexed)
            s->keys.insert(*this, s->body, nameOf(line), static_cast<std::uint32_t>(s->body.size() - 1));
    }
    if (structural)
        reparse();
    return true;
}

bool TPrivateProfile::WriteInteger(std::string_view section, std::string_view key, int value)
{
    return WriteString(section, key, std::to_string(value));
}

bool TPrivateProfile::WriteBool(std::string_view section, std::string_view key, bool value)
{
    return WriteString(section, key, value ? "1" : "0");
}

void TPrivateProfile::EraseSection(std::string_view section)
{
    const auto it = m_byName.find(trimBlanks(section));
    if (it == m_byName.end())
        return;
    Section* const s = it->second.front();
    forgetLastSection();
    it->second.erase(it->second.begin());
    if (it->second.empty())
        m_byName.erase(it);
    m_sections.erase(std::find_if(m_sections.begin(), m_sections.end(), [s](const auto& p) { return p.get() == s; }));
}

void TPrivateProfile::EraseEverySection(std::string_view section)
{
    const auto it = m_byName.find(trimBlanks(section));
    if (it == m_byName.end())
        return;
    // One pass over the sections, however many of them bear the name.
    std::vector<Section*> erased = std::move(it->second);
    m_byName.erase(it);
    forgetLastSection();
    std::sort(erased.begin(), erased.end(), std::less<>());
    std::erase_if(m_sections, [&](const std::unique_ptr<Section>& p) {
        return std::binary_search(erased.begin(), erased.end(), p.get(), std::less<>());
    });
}

bool TPrivateProfile::ReadsBackWhole(std::string_view value)
{
    if (hasLineBreak(value) || value.size() > MaxValueSize)
        return false;
    if (!value.empty() && (isBlank(value.front()) || isBlank(value.back())))
        return false;
    const bool quoted
        = value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front();
    return !quoted;
}

template <class Emit> void TPrivateProfile::forEachPiece(Emit&& emit) const
{
    // [runBegin, runEnd) is a stretch of m_text that is the file's next bytes and
    // has not been emitted yet; a line that starts where it ends extends it.
    std::size_t runBegin = 0, runEnd = 0;
    const auto flush = [&] {
        if (runEnd > runBegin)
            emit(std::string_view(m_text).substr(runBegin, runEnd - runBegin));
    };
    const auto line = [&](const Line& l) {
        if (l.begin != runEnd) {
            flush();
            runBegin = l.begin;
        }
        runEnd = l.begin + l.size;
        const std::string_view ending = endingBytes(static_cast<std::uint8_t>(l.ending));
        if (l.endingInText) {
            runEnd += ending.size();
        } else {
            flush();
            emit(ending);
            runBegin = runEnd;
        }
    };
    for (const auto& s : m_sections) {
        if (s->hasHeader)
            line(s->header);
        std::for_each(s->body.begin(), s->body.end(), line);
        std::for_each(s->trailing.begin(), s->trailing.end(), line);
    }
    flush();
}

std::string TPrivateProfile::Text() const
{
    std::size_t total = 0;
    forEachPiece([&](std::string_view piece) { total += piece.size(); });
    std::string text;
    text.reserve(total);
    forEachPiece([&](std::string_view piece) { text.append(piece); });
    return text;
}

void TPrivateProfile::Save() const
{
    if (m_partial)
        throw std::logic_error("a settings profile read without some of its lines cannot be saved");
    Pieces pieces;
    forEachPiece([&](std::string_view piece) { pieces.push_back(piece); });
    if (m_unreadable || !replaceFile(m_fileName, [&](int fd) { return writeAll(fd, pieces); }))
        throw EProfileWriteError(m_fileName);
}

void TPrivateProfile::SaveWithSection(std::string_view section, const SectionLines& lines)
{
    section = trimBlanks(section);
    if (m_partial && !NameEqual()(section, m_takenSection))
        throw std::logic_error("a settings profile read without some of its lines cannot be saved");
    EraseEverySection(section);
    Pieces pieces;
    forEachPiece([&](std::string_view piece) { pieces.push_back(piece); });
    // A last line without an ending gets one before the new header, as a write that
    // adds a section gives it.
    const bool lastLineOpen
        = !pieces.empty() && !pieces.back().empty() && pieces.back().back() != '\n' && pieces.back().back() != '\r';
    // A section name WriteString would refuse refuses every line.
    const bool refused = hasLineBreak(section);
    std::exception_ptr failure;
    const auto fill = [&](int fd) {
        if (!writeAll(fd, pieces))
            return false;
        TBufferedFile file(fd);
        bool headerWritten = false;
        try {
            lines([&](std::string_view key, std::string_view value) {
                key = trimBlanks(key);
                // The lines WriteString refuses.
                if (refused || hasLineBreak(key) || hasLineBreak(value))
                    return;
                if (!headerWritten) {
                    if (lastLineOpen)
                        file.add("\r\n");
                    file.add("[");
                    file.add(section);
                    file.add("]\r\n");
                    headerWritten = true;
                }
                file.add(key);
                file.add("=");
                file.add(value);
                file.add("\r\n");
            });
        } catch (...) {
            failure = std::current_exception();
            return false;
        }
        return file.flush();
    };
    const bool written = !m_unreadable && replaceFile(m_fileName, fill);
    if (failure)
        std::rethrow_exception(failure);
    if (!written)
        throw EProfileWriteError(m_fileName);
}
