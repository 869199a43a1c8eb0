// Tag texts decoded for display: each ID3v2 text encoding, and frames as odd as
// files hold them (no byte-order mark, odd byte counts, terminators and zeros
// inside, sequences cut short by the reader's 250 bytes).
#include "TagDisplay.h"

#include "TagTextBytes.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

// Failures show texts as text.
static void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

using namespace tagtextbytes;

namespace {

// Builds the expected QString from a UTF-32 literal; the view is copied into a std::u32string
// because that is what QString::fromStdU32String takes.
QString Text(std::u32string_view text)
{
    return QString::fromStdU32String(std::u32string(text));
}

// One row of the decoding table: the encoding byte as the frame states it, the raw bytes that
// follow it, and the text DecodeTagText must return.
struct DecodeCase {
    const char* name;
    std::uint8_t encoding;
    Bytes bytes;
    QString text;
};

TEST(DecodeTagText, DecodesByTheEncodingByte)
{
    // Zeros inside an expected text are appended as a QChar, since a char literal holding a zero
    // would end the appended text at it.
    const QChar zero(u'\0');
    // Each row pairs bytes built by the tagtextbytes helpers with the text they stand for. The
    // expectations show that a trailing lone byte of UTF-16 is dropped, a code unit that cannot
    // form a character becomes U+FFFD, and a sequence cut at the end is dropped. An encoding byte
    // outside 0 to 3 is read as Latin-1, as "Café" shows.
    const DecodeCase cases[] = {
        { "empty", kUtf16, "", QString() },
        { "Latin-1", kLatin1, Latin1(U"Naïve Café"), Text(U"Naïve Café") },
        { "Latin-1 keeps its zeros", kLatin1, Bytes("Caf\xE9\0x", 6), Text(U"Café") + zero + "x" },
        { "UTF-16 little-endian", kUtf16, Bom(false) + Utf16(U"Björk", false), Text(U"Björk") },
        { "UTF-16 big-endian", kUtf16, Bom(true) + Utf16(U"Кино", true), Text(U"Кино") },
        { "UTF-16 outside the BMP", kUtf16, Bom(false) + Utf16(U"🎵 𝄞", false), Text(U"🎵 𝄞") },
        { "UTF-16 terminator", kUtf16, Bom(false) + Utf16(U"ab", false) + Bytes(2, '\0'), Text(U"ab") + zero },
        // No byte-order mark: the zero bytes of Latin letters tell the order.
        { "no mark, little-endian", kUtf16, Utf16(U"Björk", false), Text(U"Björk") },
        { "no mark, big-endian", kUtf16, Utf16(U"Björk", true), Text(U"Björk") },
        { "no mark, no sign of an order", kUtf16, Utf16(U"日本語", false), Text(U"日本語") },
        { "odd byte count", kUtf16, Bom(false) + Utf16(U"Bjö", false) + "r", Text(U"Bjö") },
        // Each string of a frame may carry its own mark, in either order.
        { "a mark per string", kUtf16,
            Bom(true) + Utf16(U"Описание", true) + Bytes(2, '\0') + Bom(false) + Utf16(U"Текст", false),
            Text(U"Описание") + zero + Text(U"Текст") },
        { "lone low surrogate", kUtf16, Bom(false) + Unit(0xDC00, false) + Utf16(U"a", false), Text(U"\uFFFDa") },
        { "lone high surrogate inside", kUtf16, Bom(false) + Unit(0xD83C, false) + Utf16(U"a", false),
            Text(U"\uFFFDa") },
        { "high surrogate cut short at the end", kUtf16, Bom(false) + Utf16(U"a", false) + Unit(0xD83C, false),
            Text(U"a") },
        { "UTF-16BE", kUtf16BigEndian, Utf16(U"Апрель", true), Text(U"Апрель") },
        { "UTF-16BE Japanese", kUtf16BigEndian, Utf16(U"東京事変", true), Text(U"東京事変") },
        { "UTF-16BE with a mark after all", kUtf16BigEndian, Bom(false) + Utf16(U"ōtake", false), Text(U"ōtake") },
        { "UTF-16BE odd byte count", kUtf16BigEndian, Utf16(U"Ап", true) + "\x04", Text(U"Ап") },
        { "UTF-8", kUtf8, Utf8(U"ōtake – 夢 🎵"), Text(U"ōtake – 夢 🎵") },
        { "UTF-8 with a mark", kUtf8, "\xEF\xBB\xBF" + Utf8(U"Кино"), Text(U"Кино") },
        { "UTF-8 cut short", kUtf8, Utf8(U"日本") + "\xE8\xAA", Text(U"日本") },
        { "UTF-8 four bytes cut short", kUtf8, "a\xF0\x9F\x8E", Text(U"a") },
        { "UTF-8 broken inside", kUtf8,
            "a\xFF"
            "b",
            Text(U"a\uFFFDb") },
        { "unknown encoding byte", 7, Latin1(U"Café"), Text(U"Café") },
    };
    // SCOPED_TRACE puts the case's name on any failure, so the single loop still reports which row
    // broke.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DecodeTagText(c.encoding, c.bytes), c.text);
    }
}

// A frame cut to the 250 bytes the reader keeps.
Bytes Cut(Bytes frame)
{
    // resize keeps the first 250 bytes; every frame passed here is longer, so nothing is padded.
    // In the UTF-16 frame the encoding byte and mark take 3 bytes, leaving 247: 123 whole code
    // units and one odd byte, hence 123 letters.
    frame.resize(250);
    return frame;
}

// One row of the shown-text table: the field whose rule applies, the whole frame content starting
// with its encoding byte, and the text ShownTagText must give.
struct ShownCase {
    const char* name;
    TTagField field;
    Bytes frame;
    QString shown;
};

TEST(ShownTagText, AppliesTheFieldsRuleToTheDecodedText)
{
    // Worked rows: track "300" shows 44 because only its low 8 bits count (300 - 256), "0x1F"
    // shows 31, and a track of 0 shows nothing. The UTF-8 frame cut to 250 bytes keeps 249 after
    // its encoding byte, which hold 83 three-byte letters. A genre keeps only what follows its
    // last parenthesised reference, blank included.
    const ShownCase cases[] = {
        { "empty frame", TTagField::Text, "", QString() },
        { "blanks and terminator trimmed", TTagField::Text, TextContent(kUtf16, U"  Björk  ") + Bytes(20, '\0'),
            Text(U"Björk") },
        { "no terminator", TTagField::Text, Bytes(1, char(kUtf16)) + Bom(false) + Utf16(U"Jóga", false),
            Text(U"Jóga") },
        { "ends at the first zero", TTagField::Text, Bytes(1, char(kUtf8)) + Utf8(U"Título") + Bytes(1, '\0') + "junk",
            Text(U"Título") },
        { "zeros before the text", TTagField::Text,
            Bytes(1, char(kUtf16BigEndian)) + Bytes(4, '\0') + Utf16(U"Ария", true), Text(U"Ария") },
        { "no encoding byte at all", TTagField::Text, "Song", "Song" },
        { "a frame cut in a UTF-16 letter", TTagField::Text,
            Cut(Bytes(1, char(kUtf16)) + Bom(false) + Utf16(std::u32string(200, U'ж'), false)),
            Text(std::u32string(123, U'ж')) },
        { "a frame cut in a UTF-8 letter", TTagField::Text,
            Cut(Bytes(1, char(kUtf8)) + Utf8(std::u32string(100, U'日'))), Text(std::u32string(83, U'日')) },
        { "track and count", TTagField::Track, TextContent(kUtf16, U"03/10"), "3" },
        { "track in hexadecimal", TTagField::Track, TextContent(kUtf16BigEndian, U"0x1F"), "31" },
        { "track low 8 bits", TTagField::Track, TextContent(kUtf8, U"300"), "44" },
        { "track 0", TTagField::Track, TextContent(kUtf16, U"0", true), QString() },
        { "track that is no number", TTagField::Track, TextContent(kUtf16, U"A7"), QString() },
        { "genre reference dropped", TTagField::Genre, TextContent(kUtf16, U"(17)Rock"), "Rock" },
        { "genre after the last reference", TTagField::Genre, TextContent(kUtf8, U"(1)(2)Поп"), Text(U"Поп") },
        { "genre blank kept after the cut", TTagField::Genre, TextContent(kUtf16, U"(17) Rock"), " Rock" },
        { "genre reference alone", TTagField::Genre, TextContent(kUtf16, U"(17)"), QString() },
        { "comment without description", TTagField::Comment, CommentContent(kUtf16, U"", U"Цой жив"),
            Text(U"Цой жив") },
        { "comment with description", TTagField::Comment, CommentContent(kUtf16, U"Описание", U"Текст", true),
            Text(U"Описание") },
        { "comment in UTF-8", TTagField::Comment, CommentContent(kUtf8, U"", U"日本語"), Text(U"日本語") },
        { "comment in Latin-1", TTagField::Comment, CommentContent(kLatin1, U"", U"Très bien"), Text(U"Très bien") },
        { "comment shorter than its language", TTagField::Comment,
            Bytes("\x01"
                  "en",
                3),
            QString() },
        { "comment with an unknown encoding", TTagField::Comment,
            Bytes("\x09"
                  "eng\0Text",
                9),
            "Text" },
    };
    // Each frame goes through ShownTagText, which decodes it and then applies the field's rule;
    // the case's name is traced on failure.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ShownTagText(c.field, c.frame), c.shown);
    }
}

} // namespace
