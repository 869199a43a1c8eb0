#include "TagDisplay.h"

#include "ID3v2.h"

#include <algorithm>
#include <string>

namespace {

constexpr std::uint8_t kLatin1 = 0, kUtf16 = 1, kUtf16BigEndian = 2, kUtf8 = 3;

unsigned char ByteAt(std::string_view bytes, std::size_t i)
{
    return static_cast<unsigned char>(bytes[i]);
}

// The byte order of a 16-bit text that does not open with a byte-order mark,
// from its zero bytes: Latin letters leave a zero in the high byte of their unit.
bool LooksBigEndian(std::string_view bytes)
{
    std::size_t little = 0, big = 0;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const unsigned char first = ByteAt(bytes, i), second = ByteAt(bytes, i + 1);
        if (first != 0 && second == 0)
            ++little;
        else if (first == 0 && second != 0)
            ++big;
    }
    return big > little;
}

QString DecodeUtf16(std::string_view bytes, bool bigEndian)
{
    const std::size_t units = bytes.size() / 2; // an odd last byte belongs to no unit
    QString text;
    text.reserve(static_cast<qsizetype>(units));
    for (std::size_t i = 0; i < units; ++i) {
        const unsigned char first = ByteAt(bytes, 2 * i), second = ByteAt(bytes, 2 * i + 1);
        if (first == 0xFF && second == 0xFE) {
            bigEndian = false;
            continue;
        }
        if (first == 0xFE && second == 0xFF) {
            bigEndian = true;
            continue;
        }
        text.append(QChar(char16_t(bigEndian ? (first << 8 | second) : (second << 8 | first))));
    }
    // A high surrogate at the very end was cut short with the bytes; any other
    // surrogate without its partner is shown as such.
    if (!text.isEmpty() && text.back().isHighSurrogate())
        text.chop(1);
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        else if (text[i].isSurrogate())
            text[i] = QChar(QChar::ReplacementCharacter);
    }
    return text;
}

QString DecodeUtf8(std::string_view bytes)
{
    // A sequence cut short by the end of the bytes: its lead byte and the
    // continuation bytes that came are dropped.
    std::size_t end = bytes.size();
    std::size_t lead = end;
    while (lead > 0 && end - lead < 3 && (ByteAt(bytes, lead - 1) & 0xC0) == 0x80)
        --lead;
    if (lead > 0) {
        const unsigned char first = ByteAt(bytes, lead - 1);
        const std::size_t length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
        if (end - (lead - 1) < length)
            end = lead - 1;
    }
    QString text = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(end));
    if (text.startsWith(QChar(QChar::ByteOrderMark)))
        text.remove(0, 1);
    return text;
}

} // namespace

QString DecodeTagText(std::uint8_t encoding, std::string_view bytes)
{
    switch (encoding) {
    case kUtf16: {
        const bool marked = bytes.size() >= 2
            && ((ByteAt(bytes, 0) == 0xFF && ByteAt(bytes, 1) == 0xFE)
                || (ByteAt(bytes, 0) == 0xFE && ByteAt(bytes, 1) == 0xFF));
        return DecodeUtf16(bytes, !marked && LooksBigEndian(bytes));
    }
    case kUtf16BigEndian:
        return DecodeUtf16(bytes, true);
    case kUtf8:
        return DecodeUtf8(bytes);
    case kLatin1:
    default:
        return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
    }
}

QString ShownTagText(TTagField field, std::string_view frame)
{
    if (frame.empty())
        return {};
    // The frame again, its text now in UTF-8, for the reader's own rules: they
    // look only at bytes below 0x80 (blanks, zeros, digits, "/", ")"), which
    // UTF-8 keeps as they are and never uses inside another character.
    const auto encoding = static_cast<std::uint8_t>(frame[0]);
    const bool known = encoding <= kUtf8;
    std::size_t textStart = field == TTagField::Comment ? 4 : (known ? 1 : 0);
    textStart = std::min(textStart, frame.size());
    std::string utf8(frame.substr(0, textStart));
    utf8 += DecodeTagText(encoding, frame.substr(textStart)).toStdString();

    std::string shown;
    switch (field) {
    case TTagField::Text:
        shown = id3v2::PlainText(utf8);
        break;
    case TTagField::Track:
        if (const std::uint8_t track = id3v2::TrackNumber(utf8); track > 0)
            shown = std::to_string(track);
        break;
    case TTagField::Genre:
        shown = id3v2::GenreText(utf8);
        break;
    case TTagField::Comment:
        shown = id3v2::CommentText(utf8);
        break;
    }
    const std::size_t zero = shown.find('\0');
    return QString::fromUtf8(shown.data(), static_cast<qsizetype>(zero == std::string::npos ? shown.size() : zero));
}
