#include "ID3v2.h"

#include "TagFile.h"
#include "TextTrim.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <utility>

namespace {

constexpr std::int64_t kHeaderSize = 10;
constexpr std::size_t kFrameHeaderSize = 10;
// Only this much of each frame's content is read; the rest is skipped.
constexpr std::size_t kFrameTextSize = 250;

enum Slot { kTitle, kArtist, kAlbum, kTrack, kYear, kGenre, kComment, kSlotCount };
constexpr std::array<const char*, kSlotCount> kFrameIds = {"TIT2", "TPE1", "TALB", "TRCK", "TYER", "TCON", "COMM"};

using Slots = std::array<std::string, kSlotCount>;

std::uint32_t BigEndian32(const unsigned char* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | std::uint32_t(p[3]);
}

// The slot of a frame identifier, or kSlotCount for frames that are not read.
std::size_t SlotOf(const unsigned char* header)
{
    for (std::size_t slot = 0; slot < kSlotCount; ++slot)
        if (std::memcmp(header, kFrameIds[slot], 4) == 0)
            return slot;
    return kSlotCount;
}

// Reads the frames from byte 10 up to the end of the tag into the slots, and
// each frame's content as read into raw. Any short read ends it quietly; what
// was read so far stays. The content size is an unsigned 32-bit number, so the
// position only ever moves forward (by 10 bytes at least) and the loop ends at
// the tag's end or the file's end.
void ReadFrames(TTagFile& file, std::int64_t tagSize, std::int64_t fileLength, Slots& slots, Slots& raw)
{
    std::int64_t position = kHeaderSize;
    while (position < tagSize && position < fileLength) {
        const unsigned char* header = file.Peek(position, kFrameHeaderSize);
        if (!header)
            return;
        const std::int64_t content = position + std::int64_t(kFrameHeaderSize);
        const std::uint32_t contentSize = BigEndian32(header + 4);

        const std::size_t want = std::min<std::size_t>(contentSize, kFrameTextSize);
        const std::size_t slot = SlotOf(header);
        if (slot == kSlotCount) {
            // Not one of the seven frames: its text is not needed, but content
            // the file cannot hold ends the frame read as a short read does.
            if (content + std::int64_t(want) > fileLength)
                return;
        } else {
            // The frame text is the whole buffer, zero fill included; a later
            // frame with the same identifier replaces an earlier one.
            char text[kFrameTextSize] = {};
            if (file.ReadAt(content, text, want) != std::int64_t(want))
                return;
            slots[slot].assign(text, sizeof text);
            raw[slot].assign(text, want);
        }
        position = content + std::int64_t(contentSize);
    }
}

bool IsDigitIn(char c, int base, int& value)
{
    if (c >= '0' && c <= '9')
        value = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f')
        value = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F')
        value = c - 'A' + 10;
    else
        return false;
    return value < base;
}

// Parses a signed whole number the way the track field is written: decimal,
// or hexadecimal after "$", "x" or "0x". The text ends at its first zero byte.
// Decimal values must fit a signed 32-bit number; hexadecimal ones may use all
// 32 bits. Returns false when the text is not such a number.
bool ParseWholeNumber(std::string_view s, std::int64_t& result)
{
    s = s.substr(0, s.find('\0'));
    std::size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    int base = 10;
    if (i < s.size() && (s[i] == '$' || s[i] == 'x' || s[i] == 'X')) {
        base = 16;
        ++i;
    } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i >= s.size())
        return false;
    const std::uint64_t limit = base == 16 ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
    std::uint64_t value = 0;
    for (; i < s.size(); ++i) {
        int digit = 0;
        if (!IsDigitIn(s[i], base, digit))
            return false;
        value = value * std::uint64_t(base) + std::uint64_t(digit);
        if (value > limit)
            return false;
    }
    result = negative ? -std::int64_t(value) : std::int64_t(value);
    return true;
}

} // namespace

namespace id3v2 {

std::string PlainText(const std::string& raw)
{
    return tagtext::Trim(raw);
}

std::uint8_t TrackNumber(const std::string& raw)
{
    std::string text = tagtext::Trim(raw);
    // "7/12": the track, then the number of tracks.
    if (std::size_t slash = text.find('/'); slash != std::string::npos)
        text.resize(slash);
    std::int64_t value = 0;
    if (!ParseWholeNumber(text, value))
        return 0;
    return static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) & 0xFF);
}

std::string GenreText(const std::string& raw)
{
    std::string text = tagtext::Trim(raw);
    // Numeric references such as "(17)" are dropped, not looked up; nothing is
    // trimmed after the cut.
    if (std::size_t close = text.rfind(')'); close != std::string::npos)
        text.erase(0, close + 1);
    return text;
}

std::string CommentText(const std::string& raw)
{
    // The encoding byte and the three-letter language code fall away; a short
    // description and its zero terminator stay in front of the text.
    if (raw.size() <= 4)
        return {};
    return tagtext::Trim(std::string_view(raw).substr(4));
}

} // namespace id3v2

void TID3v2::Clear()
{
    TagFound = false;
    TagVersion = 0;
    Size = 0;
    Title.clear();
    Artist.clear();
    Album.clear();
    Year.clear();
    Genre.clear();
    Comment.clear();
    Track = 0;
    Frames = TID3v2Frames{};
}

bool TID3v2::LoadFromFile(const std::string& path)
{
    TTagFile file(path);
    return LoadFromFile(file);
}

bool TID3v2::LoadFromFile(TTagFile& file)
{
    Clear();
    unsigned char header[kHeaderSize];
    if (!file.IsOpen() || file.ReadAt(0, header, sizeof header) != kHeaderSize)
        return false;
    const std::int64_t fileLength = file.Length();

    if (std::memcmp(header, "ID3", 3) != 0)
        return true;
    TagFound = true;
    TagVersion = header[3];
    // Each size byte is taken whole, bit 7 included; the size counts the header.
    const std::int64_t size = (std::int64_t(header[6]) << 21) + (std::int64_t(header[7]) << 14) +
                              (std::int64_t(header[8]) << 7) + std::int64_t(header[9]) + kHeaderSize;
    Size = size > fileLength ? 0 : size;
    if (TagVersion != 3 || Size == 0)
        return true;

    Slots slots;
    Slots raw;
    ReadFrames(file, Size, fileLength, slots, raw);
    Title = id3v2::PlainText(slots[kTitle]);
    Artist = id3v2::PlainText(slots[kArtist]);
    Album = id3v2::PlainText(slots[kAlbum]);
    Year = id3v2::PlainText(slots[kYear]);
    Track = id3v2::TrackNumber(slots[kTrack]);
    Genre = id3v2::GenreText(slots[kGenre]);
    Comment = id3v2::CommentText(slots[kComment]);
    Frames = TID3v2Frames{std::move(raw[kTitle]), std::move(raw[kArtist]), std::move(raw[kAlbum]),
                          std::move(raw[kTrack]), std::move(raw[kYear]),  std::move(raw[kGenre]),
                          std::move(raw[kComment])};
    return true;
}
