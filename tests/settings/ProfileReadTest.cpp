// Reading: how the lines of a settings file become sections, keys and values.
#include "ProfileTestKit.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

using namespace std::string_literals;

namespace {

// One case of the line rules: the file's whole text is written, then a single ReadString call with
// section, key and default must return expected.
struct ReadCase {
    // Printed with a failed case, so the rule it breaks is named.
    const char* rule;
    // Written byte for byte; cases built with the s suffix keep an embedded NUL, which a plain
    // literal would end at.
    std::string file;
    std::string section;
    std::string key;
    // The default given to the call; it is trimmed and cut like a value, so some cases compare it
    // to a changed text.
    std::string def;
    std::string expected;
};

// Several cases share one file text and read different names: "[a]b]" is read once as section a]b
// and once as a. Together they show what each file gives and what it does not.
TEST(ProfileRead, LineRules)
{
    // Longer than the 2,047 bytes a read returns: a 3,000-byte value or default comes back as its
    // first 2,047 bytes.
    const std::string longValue(3000, 'v');
    // The longest value that comes back whole. With quotes and "xy" around it, the quotes come off
    // first, leaving 2,049 bytes, and the cut then leaves exactly these 2,047.
    const std::string exact(2047, 'w');
    const ReadCase cases[] = {
        { "LF ends lines", "[S]\na=1\nb=2\n", "S", "b", "d", "2" },
        { "CRLF ends lines and stays out of the value", "[S]\r\na=1\r\nb=2\r\n", "S", "a", "d", "1" },
        { "a lone CR ends lines", "[S]\ra=1\rb=2", "S", "b", "d", "2" },
        { "mixed endings", "[S]\r\na=1\rb=2\nc=3", "S", "c", "d", "3" },
        { "CR CR LF is a CR line end then a CRLF blank line", "[S]\r\r\na=1", "S", "a", "d", "1" },
        { "blanks around key and value", "[S]\n \t a \t=\t  x y \t \n", "S", "a", "d", "x y" },
        { "blanks around the header and its name", "  [ \tS  ]  \na=1", "S", "a", "d", "1" },
        { "text after ] is ignored", "[S] trailing ; words=1\na=1", "S", "a", "d", "1" },
        { "the name runs to the last ]", "[a]b]\nk=1", "a]b", "k", "d", "1" },
        { "no section a when the name is a]b", "[a]b]\nk=1", "a", "k", "d", "d" },
        { "[x without ] is a key line", "[S]\n[x=5\n", "S", "[x", "d", "5" },
        { "lines after a [x line stay in the section", "[S]\n[x\nk=2", "S", "k", "d", "2" },
        { "; lines are key lines", "[S]\n;a=2\na=3", "S", ";a", "d", "2" },
        { "; does not hide the key after it", "[S]\n;a=2\na=3", "S", "a", "d", "3" },
        { "a line without = gives the default", "[S]\nabc\n", "S", "abc", "d", "d" },
        { "a line without = is the first of its key", "[S]\nabc\nabc=1\n", "S", "abc", "d", "d" },
        { "section names ignore case", "[sEcTiOn]\nKEY=v", "Section", "key", "d", "v" },
        { "only ASCII letters fold", "[\xC9]\nk=1", "\xE9", "k", "d", "d" },
        { "the first section of a name is searched", "[S]\na=1\n[T]\n[s]\na=2\nb=3", "S", "a", "d", "1" },
        { "and only the first", "[S]\na=1\n[T]\n[s]\na=2\nb=3", "S", "b", "d", "d" },
        { "the first of two equal keys wins", "[S]\na=1\nA=2", "S", "a", "d", "1" },
        { "key= is the empty text", "[S]\na=\n", "S", "a", "d", "" },
        { "key= with blanks is the empty text", "[S]\na=  \t\n", "S", "a", "d", "" },
        { "the default loses trailing blanks only", "[S]\n", "S", "a", "  d \t ", "  d" },
        { "a missing section gives the default", "[S]\na=1\n", "T", "a", "d", "d" },
        { "an empty file gives the default", "", "S", "a", "d", "d" },
        { "double quotes go", "[S]\na=\"x y\"", "S", "a", "d", "x y" },
        { "single quotes go", "[S]\na='x'", "S", "a", "d", "x" },
        { "quotes keep blanks inside", "[S]\na=\"  x  \"", "S", "a", "d", "  x  " },
        { "unequal quotes stay", "[S]\na=\"x'", "S", "a", "d", "\"x'" },
        { "a single quote character stays", "[S]\na=\"", "S", "a", "d", "\"" },
        { "two quotes give the empty text", "[S]\na=''", "S", "a", "d", "" },
        { "only the outer quotes go", "[S]\na=\"a\"b\"", "S", "a", "d", "a\"b" },
        { "a quote at one end only stays", "[S]\na=x\"", "S", "a", "d", "x\"" },
        { "the default keeps its quotes", "[S]\n", "S", "a", "\"d\"", "\"d\"" },
        { "a value may hold =", "[S]\na=b=c", "S", "a", "d", "b=c" },
        { "lines above the first header are in no section", "a=1\n[S]\nb=2", "S", "a", "d", "d" },
        { "blank lines are ignored", "[S]\n\n   \n\t\na=1", "S", "a", "d", "1" },
        { "names given to the call are trimmed", "[S]\na=1", " S\t", " a ", "d", "1" },
        { "high bytes pass unchanged", "[M\xFC]\n\xE9t\xE9=/m\xFF\xFEsic/\x80.mp3\r\n", "M\xFC", "\xE9t\xE9", "d",
            "/m\xFF\xFEsic/\x80.mp3" },
        { "a NUL byte is an ordinary byte", "[S]\na=x\0y\n"s, "S", "a", "d", "x\0y"s },
        { "a value is cut after 2,047 bytes", "[S]\na=" + longValue, "S", "a", "d", longValue.substr(0, 2047) },
        { "a value of 2,047 bytes is whole", "[S]\na=" + exact + "\n", "S", "a", "d", exact },
        { "quotes go before the cut", "[S]\na=\"" + exact + "xy\"", "S", "a", "d", exact },
        { "the default is cut too", "[S]\n", "S", "a", longValue, longValue.substr(0, 2047) },
        // Blanks are the space, tab, LF, vertical tab, form feed, CR and Ctrl+Z.
        { "a vertical tab after a value goes", "[S]\na=x\v\n", "S", "a", "d", "x" },
        { "a form feed before a header", "[S]\na=1\n\f[T]\nb=2", "T", "b", "d", "2" },
        { "a form feed before a header ends the section above", "[S]\na=1\n\f[T]\nb=2", "S", "b", "d", "d" },
        { "Ctrl+Z at the file's end", "[S]\r\na=1\x1A", "S", "a", "d", "1" },
        { "Ctrl+Z alone at the file's end", "[S]\r\na=1\r\n\x1A", "S", "a", "d", "1" },
        { "every blank around key and value", "[S]\n\v\f\x1A a\t\v\f\x1A=\f\x1A\v x y\v\f\x1A \t\r\n", "S", "a", "d",
            "x y" },
        { "every blank inside the brackets", "[\f\v S\x1A\t]\na=1", "S", "a", "d", "1" },
        { "blanks after the brackets", "[S]\v\f\x1A\na=1", "S", "a", "d", "1" },
        { "a key of blanks alone is the empty key", "[S]\n\v\f\x1A=1\na=2", "S", "", "d", "1" },
        { "a form feed before a key", "[S]\n\fa=1", "S", "a", "d", "1" },
        { "a form feed before [ is a header's", "[S]\n\f[x=5\n", "S", "[x", "d", "5" },
        { "blanks inside a value stay", "[S]\na=x\v\f\x1Ay", "S", "a", "d", "x\v\f\x1Ay" },
        { "quotes go after the blanks", "[S]\na=\x1A\"x\"\v", "S", "a", "d", "x" },
        { "blanks inside quotes stay", "[S]\na=\"\vx\x1A\"", "S", "a", "d", "\vx\x1A" },
        { "names given to the call lose every blank", "[S]\na=1", "\vS\f", "\x1A\ra\n", "d", "1" },
        { "the default loses every trailing blank", "[S]\n", "S", "a", " d\v\f\x1A\t ", " d" },
        { "backspace is no blank", "[S]\na=x\x08\n", "S", "a", "d", "x\x08" },
        { "shift out is no blank", "[S]\na=x\x0E\n", "S", "a", "d", "x\x0E" },
        { "control 25 is no blank", "[S]\na=x\x19\n", "S", "a", "d", "x\x19" },
        { "escape is no blank", "[S]\na=x\x1B\n", "S", "a", "d", "x\x1B" },
        { "DEL and no-break space are no blanks", "[S]\na=\x7Fx\xA0\n", "S", "a", "d", "\x7Fx\xA0" },
        { "a control that is no blank before [ makes no header", "[S]\n\x1B[T]\nb=2", "T", "b", "d", "d" },
        { "but a key line of the section above", "[S]\n\x1B[T]\nb=2", "S", "b", "d", "2" },
    };
    // One folder serves every case: profileOf writes ZKApps.ini in it again for each case, and
    // each profile is read before the next case rewrites the file.
    TempDir dir;
    for (const ReadCase& c : cases) {
        const TPrivateProfile profile = profileOf(dir, c.file);
        EXPECT_EQ(profile.ReadString(c.section, c.key, c.def), c.expected) << c.rule;
    }
}

// The folder "none" does not exist either. The profile still loads as empty, so each read returns
// its default and Text is the empty text.
TEST(ProfileRead, AMissingFileIsAnEmptyProfile)
{
    TempDir dir;
    const TPrivateProfile profile(dir.at("none/ZKApps.ini"));
    EXPECT_EQ(profile.ReadString("S", "a", "d"), "d");
    EXPECT_EQ(profile.ReadInteger("S", "a", 7), 7);
    EXPECT_EQ(profile.Text(), "");
}

// The file is rewritten to a=2 after loading. The read still gives 1, because values come from the
// text parsed when the profile was built.
TEST(ProfileRead, LoadingParsesOnceAndReadsNeverTouchTheFileAgain)
{
    TempDir dir;
    const TPrivateProfile profile = profileOf(dir, "[S]\r\na=1\r\n");
    dir.write("ZKApps.ini", "[S]\r\na=2\r\n");
    EXPECT_EQ(profile.ReadString("S", "a", "d"), "1");
}

// Move construction and move assignment both carry the parsed text and the file name. third starts
// on other.ini, and after the assignment it reads and writes what came from ZKApps.ini.
TEST(ProfileRead, AMovedProfileReadsAsBefore)
{
    TempDir dir;
    TPrivateProfile first = profileOf(dir, "[S]\na=1\n[T]\nb=2\n");
    ASSERT_EQ(first.ReadString("S", "a", "d"), "1");
    TPrivateProfile second(std::move(first));
    EXPECT_EQ(second.ReadString("S", "a", "d"), "1");
    // The name moves with the text, so a later save of second would go to the file first was read
    // from.
    EXPECT_EQ(second.FileName(), dir.at("ZKApps.ini"));
    TPrivateProfile third(dir.at("other.ini"));
    third = std::move(second);
    EXPECT_EQ(third.ReadString("T", "b", "d"), "2");
    // A new key goes in after the last line of its section, ahead of [T], ending in CRLF. Every
    // line that was there keeps its LF.
    third.WriteString("S", "c", "3");
    EXPECT_EQ(third.Text(), "[S]\na=1\nc=3\r\n[T]\nb=2\n");
}

// A section of 65,535 File keys, written in order with CRLF endings, is searched with section and
// key names in other letter cases.
TEST(ProfileRead, SixtyFiveThousandKeysAreFoundByName)
{
    std::string file = "[ZK AMP SongFileList]\r\n";
    // Each value is built from its number times 7: File9999 holds /music/69993.mp3, so a key found
    // at a wrong number gives a wrong path.
    for (int i = 1; i <= 65535; ++i)
        file += "File" + std::to_string(i) + "=/music/" + std::to_string(i * 7) + ".mp3\r\n";
    TempDir dir;
    const TPrivateProfile profile = profileOf(dir, file);
    // The first two keys, the last and two between are read; each must return its own path.
    for (int i : { 1, 2, 9999, 32768, 65535 })
        EXPECT_EQ(profile.ReadString("zk amp songfilelist", "FILE" + std::to_string(i), ""),
            "/music/" + std::to_string(i * 7) + ".mp3");
    // No line has this key, one past the last written, so the default "end" comes back.
    EXPECT_EQ(profile.ReadString("ZK AMP SongFileList", "File65536", "end"), "end");
}

} // namespace
