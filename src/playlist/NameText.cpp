/*
 * Decodes name bytes into text for display. IsValidUtf8 checks the byte structure, and DecodeText
 * uses that check to read a whole text as UTF-8 or, failing it, as Windows-1252. DecodeName tries
 * the whole name as UTF-8 first; otherwise it splits at each PathDelimiter and decodes every piece
 * on its own, so one Windows-1252 name does not change how its neighbours read. NameToUtf8 returns
 * valid input unchanged and otherwise re-encodes DecodeName's text.
 */
#include "NameText.h"

#include "PathRules.h"

#include <algorithm>

namespace {

// Windows-1252 for 0x80 to 0x9F; the rest of the code page is Latin-1. The
// undefined bytes keep their own code (the C1 controls).
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 80..87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, // 88..8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90..97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, // 98..9F
};

QString FromUtf8(std::string_view bytes)
{
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

} // namespace

bool IsValidUtf8(std::string_view bytes)
{
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        char32_t code = 0;
        // Leads 0xC0 and 0xC1 are excluded here because they could only start overlong two-byte
        // forms.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            code = lead & 0x1Fu;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            code = lead & 0x0Fu;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            code = lead & 0x07u;
        } else {
            return false; // a continuation byte, an overlong two-byte lead, or beyond U+10FFFF
        }
        // Written as a subtraction so that i + length cannot overflow; a sequence cut off at the
        // end fails here.
        if (n - i < length)
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0u) != 0x80u)
                return false;
            code = (code << 6) | (next & 0x3Fu);
        }
        // E0 80 80 builds code 0, an overlong form; ED A0 80 builds 0xD800, a surrogate.
        if (length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF)))
            return false;
        // F4 90 80 80 builds 0x110000, which is above the Unicode range and rejected.
        if (length == 4 && (code < 0x10000 || code > 0x10FFFF))
            return false;
        i += length;
    }
    return true;
}

bool IsAscii(std::string_view bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

QString DecodeWindows1252(std::string_view bytes)
{
    // Every byte maps to exactly one UTF-16 unit, so the text is sized to the byte count; byte
    // 0x80 becomes U+20AC, and byte 0xE9 becomes U+00E9.
    QString text(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
    QChar* out = text.data();
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        *out++ = QChar(b >= 0x80 && b < 0xA0 ? kWindows1252High[b - 0x80] : char16_t(b));
    }
    return text;
}

QString DecodeText(std::string_view bytes)
{
    return IsValidUtf8(bytes) ? FromUtf8(bytes) : DecodeWindows1252(bytes);
}

QString DecodeName(std::string_view bytes)
{
    // Valid as a whole means valid in every part: the delimiter is a byte of its own.
    if (IsValidUtf8(bytes))
        return FromUtf8(bytes);
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size()));
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = bytes.find(PathDelimiter, start);
        // For the bytes "abc", delimiter, then a lone 0xE9, the first piece decodes as UTF-8 and
        // the second as Windows-1252, giving "é".
        text += DecodeText(bytes.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos)
            break;
        text += QLatin1Char(PathDelimiter);
        start = end + 1;
    }
    return text;
}

std::string NameToUtf8(std::string_view bytes)
{
    if (IsValidUtf8(bytes))
        return std::string(bytes);
    return DecodeName(bytes).toStdString();
}
