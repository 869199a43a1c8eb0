/*
 * Checks the byte-to-text decoding that the name rules rely on. IsValidUtf8 is tested against
 * well-formed, truncated, overlong, surrogate and out-of-range sequences, and DecodeWindows1252
 * over all 256 byte values. DecodeName is tested on paths whose names mix UTF-8 and Windows-1252
 * and picks an encoding for each name, while DecodeText picks one for the whole text. NameToUtf8
 * must give DecodeName's text as UTF-8 and return valid UTF-8 unchanged.
 */
#include "NameText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(IsValidUtf8, AcceptsWellFormedTextOnly)
{
    // The last entry is built with an explicit length so its NUL byte stays in the string; a NUL
    // is expected to count as valid UTF-8.
    const struct {
        std::string bytes;
        bool valid;
    } cases[] = {
        { "", true },
        { "plain ASCII", true },
        { "Bj\xC3\xB6rk", true },
        { "\xE6\x9D\xB1\xE4\xBA\xAC", true }, // 東京
        { "\xF0\x9F\x8E\xB5", true }, // U+1F3B5
        { "\xF4\x8F\xBF\xBF", true }, // U+10FFFF, the last code point
        { "caf\xE9", false }, // Latin-1
        { "\xC3", false }, // cut short
        { "\xE6\x9D", false },
        { "\x80", false }, // a stray continuation byte
        { "\xC0\xAF", false }, // overlong "/"
        { "\xE0\x80\xAF", false }, // overlong "/" in three bytes
        { "\xF0\x80\x80\xAF", false }, // and in four
        { "\xED\xA0\x80", false }, // a surrogate
        { "\xF4\x90\x80\x80", false }, // beyond U+10FFFF
        { "\xC3\x28", false }, // a lead byte without its continuation
        { std::string("a\0b", 3), true },
    };
    // PrintToString escapes the bytes, so failure messages stay readable for input that is not
    // UTF-8.
    for (const auto& c : cases)
        EXPECT_EQ(IsValidUtf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
}

TEST(DecodeWindows1252, MapsEveryByte)
{
    // The 32 bytes where Windows-1252 differs from Latin-1, in order.
    const char16_t high[32] = {
        0x20AC,
        0x0081,
        0x201A,
        0x0192,
        0x201E,
        0x2026,
        0x2020,
        0x2021,
        0x02C6,
        0x2030,
        0x0160,
        0x2039,
        0x0152,
        0x008D,
        0x017D,
        0x008F,
        0x0090,
        0x2018,
        0x2019,
        0x201C,
        0x201D,
        0x2022,
        0x2013,
        0x2014,
        0x02DC,
        0x2122,
        0x0161,
        0x203A,
        0x0153,
        0x009D,
        0x017E,
        0x0178,
    };
    // Every byte value from 0 to 255 appears once, in order, so index b of the decoded text is the
    // character for byte b.
    std::string all;
    for (int b = 0; b < 256; ++b)
        all.push_back(static_cast<char>(b));
    const QString text = DecodeWindows1252(all);
    // One character per byte: the decoder must neither merge nor drop bytes.
    ASSERT_EQ(text.size(), 256);
    for (int b = 0; b < 256; ++b) {
        // Bytes 0x80 to 0x9F take the table entry at their offset; every other byte must decode to
        // the code point of equal value.
        const char16_t expected = (b >= 0x80 && b < 0xA0) ? high[b - 0x80] : char16_t(b);
        EXPECT_EQ(text[b].unicode(), expected) << "byte " << b;
    }
}

TEST(DecodeName, DecodesEachNameOfAPathOnItsOwn)
{
    const struct {
        std::string bytes;
        QString text;
    } cases[] = {
        { "", QString() },
        { "/music/Blue/01.mp3", QStringLiteral("/music/Blue/01.mp3") },
        { "/music/K\xC3\xB6ln/\xE6\x9D\xB1.mp3", QStringLiteral("/music/Köln/東.mp3") },
        { "/music/fran\xE7"
          "aises/01.mp3",
            QStringLiteral("/music/françaises/01.mp3") },
        // UTF-8 above, Latin-1 below, and the other way round.
        { "/m\xC3\xBCsik/caf\xE9/\xC3\xA9t\xC3\xA9.mp3", QStringLiteral("/müsik/café/été.mp3") },
        { "/\xFF\xFE\x80/x", QStringLiteral("/ÿþ€/x") },
        // A UTF-8 sequence cut short makes its name Windows-1252, its neighbours stay UTF-8.
        { "/half\xE2\x82/\xC3\xA9", QStringLiteral("/halfâ‚/é") },
        { "trailing/", QStringLiteral("trailing/") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        EXPECT_EQ(DecodeName(c.bytes), c.text);
        // NameToUtf8 must agree with DecodeName, giving the same text encoded as UTF-8.
        EXPECT_EQ(NameToUtf8(c.bytes), c.text.toStdString());
    }
}

TEST(DecodeText, DecidesOnTheWholeText)
{
    // The whole text is not valid UTF-8, so even the valid first name is read as Windows-1252 and
    // becomes two characters, unlike DecodeName's choice made name by name.
    EXPECT_EQ(DecodeText("\xC3\xA9/caf\xE9"), QStringLiteral("Ã©/café"));
    EXPECT_EQ(DecodeText("\xC3\xA9/caf\xC3\xA9"), QStringLiteral("é/café"));
}

TEST(NameToUtf8, GivesValidUtf8BackUnchanged)
{
    // Decomposed input stays decomposed, so NameToUtf8 does not normalize valid UTF-8.
    for (const std::string& bytes : { std::string("Bj\xC3\xB6rk"), std::string("e\xCC\x81"), std::string("abc") })
        EXPECT_EQ(NameToUtf8(bytes), bytes);
}

} // namespace
