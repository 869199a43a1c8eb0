// The value forms: integers, booleans and the comma form of a list.
#include "CommaText.h"
#include "ProfileTestKit.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

using Strings = std::vector<std::string>;

// The profile of one section S holding each text as the value of a key of its own.
struct Values {
    // Declared before profile on purpose: members are built in declaration order, and profile's
    // initializer passes dir to build, so dir must already exist.
    TempDir dir;
    TPrivateProfile profile;
    explicit Values(const std::vector<std::string>& texts)
        : profile(build(dir, texts))
    { }
    // Builds one section S whose keys are k0, k1, … in the order of texts, each line ending in CR
    // LF, so case i is always found under key "k" followed by i.
    static TPrivateProfile build(const TempDir& dir, const std::vector<std::string>& texts)
    {
        std::string file = "[S]\r\n";
        for (std::size_t i = 0; i < texts.size(); ++i)
            file += "k" + std::to_string(i) + "=" + texts[i] + "\r\n";
        return profileOf(dir, file);
    }
};

// When valid is false, value is ignored and the read must return the caller's default.
struct IntegerCase {
    std::string text;
    bool valid;
    int value;
};

TEST(ValueForms, ReadInteger)
{
    // Decimal, "$" hexadecimal and "0x" hexadecimal texts all read as int; anything past
    // INT_MIN..INT_MAX, a sign mixed with a hex prefix, a prefix with no digits, or any trailing
    // junk falls back to the default.
    const IntegerCase cases[] = {
        { "190", true, 190 }, { "-5", true, -5 }, { "+7", true, 7 }, { "007", true, 7 }, { "0", true, 0 },
        { "-0", true, 0 }, { "  42  ", true, 42 }, // the line rules trim the value
        { "\"42\"", true, 42 }, // and remove its quotes
        { "$1F", true, 31 }, { "$1f", true, 31 }, { "$0", true, 0 }, { "0x1F", true, 31 }, { "0X1f", true, 31 },
        { "0x1", true, 1 }, { "0x0", true, 0 }, { "2147483647", true, INT_MAX }, { "-2147483648", true, INT_MIN },
        { "$7FFFFFFF", true, INT_MAX }, { "0x7fffffff", true, INT_MAX }, { "2147483648", false, 0 },
        { "-2147483649", false, 0 }, { "99999999999999999999", false, 0 }, { "$80000000", false, 0 },
        { "0x80000000", false, 0 }, { "$FFFFFFFF", false, 0 },
        { "0x", false, 0 }, // two characters are no hexadecimal text, and no decimal one
        { "0X", false, 0 }, { "$", false, 0 }, { "", false, 0 }, { "-", false, 0 }, { "+", false, 0 },
        { "--1", false, 0 }, { "-$1F", false, 0 }, { "$-1", false, 0 }, { "0x-1", false, 0 }, { "-0x1F", false, 0 },
        { "$G", false, 0 }, { "0x1G", false, 0 }, { "abc", false, 0 }, { "yes", false, 0 }, { "true", false, 0 },
        { "12abc", false, 0 }, { "1 2", false, 0 }, { "1.5", false, 0 }, { "1e3", false, 0 }, { "0b1", false, 0 },
        { "\xEF\xBC\x91", false, 0 }, // a full-width digit one
    };
    std::vector<std::string> texts;
    for (const IntegerCase& c : cases)
        texts.push_back(c.text);
    const Values v(texts);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const IntegerCase& c = cases[i];
        const std::string key = "k" + std::to_string(i);
        // Each text is read with two different defaults, so an invalid text cannot pass by chance;
        // for example, "0x" must give 12345 and then -7.
        for (const int def : { 12345, -7 }) {
            EXPECT_EQ(v.profile.ReadInteger("S", key, def), c.valid ? c.value : def) << '"' << c.text << '"';
        }
    }
    // A missing key and a missing section both give the default, like an invalid value.
    EXPECT_EQ(v.profile.ReadInteger("S", "missing", 12345), 12345);
    EXPECT_EQ(v.profile.ReadInteger("T", "k0", -7), -7);
}

TEST(ValueForms, ReadBool)
{
    struct BoolCase {
        std::string text;
        int value; // -1: the default
    };
    // Any valid integer counts, and every non-zero one is true ("2", "-1", "$10"); words such as
    // "yes" or "true" are not integers, so they give the default.
    const BoolCase cases[] = {
        { "1", 1 },
        { "0", 0 },
        { "2", 1 },
        { "-1", 1 },
        { "$0", 0 },
        { "0x0", 0 },
        { "$10", 1 },
        { "", -1 },
        { "yes", -1 },
        { "true", -1 },
        { "false", -1 },
        { "on", -1 },
        { "1x", -1 },
    };
    std::vector<std::string> texts;
    for (const BoolCase& c : cases)
        texts.push_back(c.text);
    const Values v(texts);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string key = "k" + std::to_string(i);
        // Both defaults are tried so that a text giving the default is told apart from one read as
        // that same value.
        for (const bool def : { false, true })
            EXPECT_EQ(v.profile.ReadBool("S", key, def), cases[i].value < 0 ? def : cases[i].value == 1)
                << '"' << cases[i].text << "\" default " << def;
    }
    for (const bool def : { false, true })
        EXPECT_EQ(v.profile.ReadBool("S", "missing", def), def);
}

TEST(ValueForms, WrittenIntegersAndBooleans)
{
    TempDir dir;
    TPrivateProfile profile(dir.at("ZKApps.ini"));
    // Integers are written in plain decimal, even at INT_MIN, and booleans as 1 and 0; sections
    // appear in the order they were first written.
    for (const int value : { 0, 1, -1, 190, -103, INT_MAX, INT_MIN })
        profile.WriteInteger("I", std::to_string(value), value);
    profile.WriteBool("B", "on", true);
    profile.WriteBool("B", "off", false);
    EXPECT_EQ(profile.Text(),
        "[I]\r\n0=0\r\n1=1\r\n-1=-1\r\n190=190\r\n-103=-103\r\n2147483647=2147483647\r\n"
        "-2147483648=-2147483648\r\n[B]\r\non=1\r\noff=0\r\n");
    // Each written integer reads back as itself, so the default 77 never comes back.
    for (const int value : { 0, 1, -1, 190, -103, INT_MAX, INT_MIN })
        EXPECT_EQ(profile.ReadInteger("I", std::to_string(value), 77), value);
    EXPECT_TRUE(profile.ReadBool("B", "on", false));
    EXPECT_FALSE(profile.ReadBool("B", "off", true));
}

struct CommaCase {
    Strings entries;
    std::string text;
};

TEST(CommaText, JoinAndSplit)
{
    // An entry holding a blank, comma, quote or control byte is put in quotes, with inner quotes
    // doubled; a single empty entry becomes "" so it differs from an empty list; bytes from 0x80
    // up, semicolons and single quotes stay bare.
    const CommaCase cases[] = {
        { {}, "" },
        { { "" }, "\"\"" },
        { { "0;3", "2;1" }, "0;3,2;1" },
        { { "0;0", "1;1" }, "0;0,1;1" },
        { { "a b" }, "\"a b\"" },
        { { "a,b" }, "\"a,b\"" },
        { { "say \"hi\"" }, "\"say \"\"hi\"\"\"" },
        { { "\"" }, "\"\"\"\"" },
        { { "tab\there" }, "\"tab\there\"" },
        { { "line\nbreak" }, "\"line\nbreak\"" },
        { { "nul\0"s }, "\"nul\0\""s },
        { { "del\x7F" }, "\"del\x7F\"" },
        { { "\xE9t\xE9", "\xFF" }, "\xE9t\xE9,\xFF" },
        { { "a", "" }, "a," },
        { { "", "a" }, ",a" },
        { { "", "" }, "," },
        { { "", "", "" }, ",," },
        { { "a", "", "b" }, "a,,b" },
        { { "semi;colon", "'single'" }, "semi;colon,'single'" },
    };
    // Every case is checked in both directions: entries to text and text back to the same entries.
    for (const CommaCase& c : cases) {
        EXPECT_EQ(JoinCommaText(c.entries), c.text);
        EXPECT_EQ(SplitCommaText(c.text), c.entries) << c.text;
    }
}

TEST(CommaText, SplitsAtBlanksAndControlsOutsideQuotes)
{
    // Outside quotes, blanks and control bytes (0x7F too) split entries as commas do, and
    // surrounding blanks are dropped; a closing quote ends an entry even with no separator after
    // it, as in "ab"cd; an unclosed quote takes the rest of the text.
    const CommaCase cases[] = {
        { { "a", "b" }, "a b" },
        { { "a", "b" }, " a , b " },
        { { "a", "b" }, "a\tb" },
        { { "a", "b", "c" },
            "a\x01"
            "b\x7F"
            "c" },
        { {}, "   " },
        { { "" }, ", " },
        { { "a b", "c" }, "\"a b\" c" },
        { { "ab", "cd", "e" }, "\"ab\"cd,e" },
        { { "unterminated, quote" }, "\"unterminated, quote" },
        { { "a\"b" }, "\"a\"\"b\"" },
        { { "x", "\"y" }, "x,\"\"\"y" },
    };
    for (const CommaCase& c : cases)
        EXPECT_EQ(SplitCommaText(c.text), c.entries) << c.text;
}

TEST(CommaText, EveryListSurvivesTheRoundTrip)
{
    // The fixed seed makes every run draw the same 3000 lists; the alphabet holds each character
    // the quoting rules treat specially.
    std::mt19937 rng(7);
    const char alphabet[] = { 'a', 'Z', '0', ';', ',', '"', ' ', '\t', '\0', '\x01', '\x7F', '\x80', '\xFF', '\'' };
    for (int round = 0; round < 3000; ++round) {
        // Between 0 and 5 entries, each between 0 and 4 characters long, so empty lists and empty
        // entries both come up.
        Strings entries(rng() % 6);
        for (std::string& e : entries) {
            const std::size_t size = rng() % 5;
            for (std::size_t i = 0; i < size; ++i)
                e += alphabet[rng() % sizeof alphabet];
        }
        ASSERT_EQ(SplitCommaText(JoinCommaText(entries)), entries) << JoinCommaText(entries);
    }
}

// A history longer than a read: the value comes back cut after 2,047 bytes, so
// the list loses its tail and its last entry may be cut short.
TEST(CommaText, ALongHistoryLosesItsTailWhenRead)
{
    Strings history;
    // Entries such as "36;36", "0;37": 400 of them join to far more bytes than a single read
    // returns.
    for (int i = 0; i < 400; ++i)
        history.push_back(std::to_string(i % 37) + ";" + std::to_string(i));
    const std::string text = JoinCommaText(history);
    // Precondition: without a text longer than MaxValueSize, the cut below would never happen and
    // the test would prove nothing.
    ASSERT_GT(text.size(), TPrivateProfile::MaxValueSize);

    TempDir dir;
    TPrivateProfile profile(dir.at("ZKApps.ini"));
    profile.WriteString("ZK AMP Options", "ShuffleList", text);
    profile.Save();
    const std::string read = TPrivateProfile(dir.at("ZKApps.ini")).ReadString("ZK AMP Options", "ShuffleList", "");
    // The read keeps exactly the first 2047 bytes of the stored value.
    EXPECT_EQ(read, text.substr(0, 2047));
    const Strings back = SplitCommaText(read);
    ASSERT_FALSE(back.empty());
    ASSERT_LT(back.size(), history.size());
    // Every entry but the last one read back matches the history at the same place.
    for (std::size_t i = 0; i + 1 < back.size(); ++i)
        EXPECT_EQ(back[i], history[i]) << i;
    // The last entry may be cut, so it need only be a prefix of the history entry at its index;
    // for example, "12;1" from "12;123".
    EXPECT_EQ(history[back.size() - 1].compare(0, back.back().size(), back.back()), 0) << back.back();
}

} // namespace
