// Writing and erasing: where lines go, what they look like, and that everything
// else in the file keeps its bytes.
#include "CommaText.h"
#include "ProfileTestKit.h"
#include "SettingsFile.h"
#include "SettingsKeys.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Edit = std::function<void(TPrivateProfile&)>;

// One row of a table test: rule is printed when the row fails, file is the text the profile starts
// from, edit is applied to it, and expected is the whole text wanted both in memory and on disk
// after Save.
struct WriteCase {
    const char* rule;
    std::string file;
    Edit edit;
    std::string expected;
};

// Each case starts from its own file, edits it, saves it, and compares the bytes
// on the disk.
void runCases(const std::vector<WriteCase>& cases)
{
    // One temporary folder serves every row, but each row builds a fresh profile from its own file
    // text, so what one row writes is never the starting point of the next.
    TempDir dir;
    for (const WriteCase& c : cases) {
        TPrivateProfile profile = profileOf(dir, c.file);
        c.edit(profile);
        // The text is compared before and after Save, so a failure shows whether the edit itself
        // or the saving changed the bytes.
        EXPECT_EQ(profile.Text(), c.expected) << c.rule;
        profile.Save();
        EXPECT_EQ(readFile(profile.FileName()), c.expected) << c.rule;
    }
}

// The lambda captures section, key and value by copy ([=]), so the Edit stays usable after the
// call that built it returns; the bool that WriteString returns is dropped here, and
// LineBreaksAreRefused checks it instead.
Edit write(std::string section, std::string key, std::string value)
{
    return [=](TPrivateProfile& p) { p.WriteString(section, key, value); };
}

// EraseSection removes only the first section that matches the name; eraseEvery below removes them
// all.
Edit erase(std::string section)
{
    return [=](TPrivateProfile& p) { p.EraseSection(section); };
}

// Runs first and then second on the same profile; nesting, as in both(both(a, b), c), gives three
// steps in that order, each seeing what the one before did.
Edit both(Edit first, Edit second)
{
    return [=](TPrivateProfile& p) {
        first(p);
        second(p);
    };
}

// A key is found without regard to case ("key" finds "Key"), and the rewritten line keeps the
// file's spelling and place but loses the blanks around = and the value. Only that line gets CRLF:
// "[S]\na=1\rb=2\n" with a=9 gives "[S]\na=9\r\nb=2\n", since the lone CR also ends a line. A line
// without = counts as a key of its whole text, and \f, \v and \x1A count as blanks.
TEST(ProfileWrite, ReplacingAKey)
{
    runCases({
        { "keeps the file's spelling and place", "[S]\r\nKey=1\r\nb=2\r\n", write("S", "key", "9"),
            "[S]\r\nKey=9\r\nb=2\r\n" },
        { "gives the line CRLF and keeps the others' endings", "[S]\na=1\rb=2\n", write("S", "a", "9"),
            "[S]\na=9\r\nb=2\n" },
        { "drops the old line's blanks", "[S]\n  a \t=  1  \n", write("S", "a", "9"), "[S]\na=9\r\n" },
        { "replaces the first of two equal keys", "[S]\na=1\na=2\n", write("S", "a", "9"), "[S]\na=9\r\na=2\n" },
        { "in the first of two equal sections", "[S]\na=1\n[s]\na=2\n", write("s", "A", "9"),
            "[S]\na=9\r\n[s]\na=2\n" },
        { "gives a line without = its value", "[S]\nabc\n", write("S", "ABC", "1"), "[S]\nabc=1\r\n" },
        { "a [x key line", "[S]\n[x=1\n", write("S", "[x", "2"), "[S]\n[x=2\r\n" },
        { "a ; key line", "[S]\n;a=1\n", write("S", ";a", "2"), "[S]\n;a=2\r\n" },
        { "the last line without an ending", "[S]\na=1", write("S", "a", "2"), "[S]\na=2\r\n" },
        { "with the empty text", "[S]\na=1\n", write("S", "a", ""), "[S]\na=\r\n" },
        { "with high bytes", "[S]\na=1\n", write("S", "a", "/\xE9\xFF"), "[S]\na=/\xE9\xFF\r\n" },
        { "found behind blanks of every kind", "\f[S]\x1A\n\v a\f=\x1A 1 \v\n", write("S", "a", "9"),
            "\f[S]\x1A\na=9\r\n" },
    });
}

// A new key goes after the section's last line that is not blank, whether a comment, a [x line or
// a word without =, and before the blank lines that end the section. When that last line has no
// ending, it gets CRLF first. Names from the call are trimmed of every blank, CR and LF included,
// but keep their case, and only the first section of a name takes the key.
TEST(ProfileWrite, AddingAKey)
{
    runCases({
        { "after the last line, comment lines included, before the next header", "[S]\na=1\n;comment\n[T]\n",
            write("S", "b", "2"), "[S]\na=1\n;comment\nb=2\r\n[T]\n" },
        { "before blank lines that end the section", "[S]\na=1\n\n \n[T]\n", write("S", "b", "2"),
            "[S]\na=1\nb=2\r\n\n \n[T]\n" },
        { "after a [x line and a line without =", "[S]\n[x\nword\n[T]\n", write("S", "b", "2"),
            "[S]\n[x\nword\nb=2\r\n[T]\n" },
        { "right after the header of an empty section", "[S]\n\n[T]\nx=1\n", write("S", "b", "2"),
            "[S]\nb=2\r\n\n[T]\nx=1\n" },
        { "ending the file's last line first", "[S]\na=1", write("S", "b", "2"), "[S]\na=1\r\nb=2\r\n" },
        { "ending a header that is the last line", "[S]", write("S", "b", "2"), "[S]\r\nb=2\r\n" },
        { "before trailing blank lines at the end", "[S]\na=1\n\n\n", write("S", "b", "2"), "[S]\na=1\nb=2\r\n\n\n" },
        { "spelled as in the call", "[S]\n", write("s", "MiXeD", "1"), "[S]\nMiXeD=1\r\n" },
        { "with the call's names trimmed", "[S]\n", write(" S ", "\tk ", " v "), "[S]\nk= v \r\n" },
        { "before lines of other blanks that end the section", "[S]\na=1\n\f\n\v\x1A\n[T]\n", write("S", "b", "2"),
            "[S]\na=1\nb=2\r\n\f\n\v\x1A\n[T]\n" },
        { "before the old end-of-file mark", "[S]\r\na=1\r\n\x1A", write("S", "b", "2"), "[S]\r\na=1\r\nb=2\r\n\x1A" },
        { "with the call's names trimmed of every blank", "[S]\n", write("\vS\x1A", "\f\rk\n\x1A", "v"),
            "[S]\nk=v\r\n" },
        { "keeps the second section of the name", "[S]\n[T]\n[S]\na=1\n", write("S", "a", "2"),
            "[S]\na=2\r\n[T]\n[S]\na=1\n" },
        { "keys in order", "", both(write("S", "b", "2"), write("S", "a", "1")), "[S]\r\nb=2\r\na=1\r\n" },
    });
}

// A new section is appended at the end of the file with no blank line before it. When the last
// line, even a blank one or the \x1A mark, has no ending, it gets CRLF first. A header behind a
// form feed still counts, so "\f[T]" takes the key and no second [T] is made.
TEST(ProfileWrite, AddingASection)
{
    runCases({
        { "at the end, without a blank line", "[S]\na=1\n", write("T", "b", "2"), "[S]\na=1\n[T]\r\nb=2\r\n" },
        { "after a last line without an ending", "[S]\na=1", write("T", "b", "2"), "[S]\na=1\r\n[T]\r\nb=2\r\n" },
        { "after trailing blank lines", "[S]\na=1\n\n", write("T", "b", "2"), "[S]\na=1\n\n[T]\r\nb=2\r\n" },
        { "after a trailing blank line without an ending", "[S]\na=1\n  ", write("T", "b", "2"),
            "[S]\na=1\n  \r\n[T]\r\nb=2\r\n" },
        { "after the old end-of-file mark", "[S]\r\na=1\r\n\x1A", write("T", "b", "2"),
            "[S]\r\na=1\r\n\x1A\r\n[T]\r\nb=2\r\n" },
        { "not when a header stands behind a form feed", "[S]\na=1\n\f[T]\n", write("T", "b", "2"),
            "[S]\na=1\n\f[T]\nb=2\r\n" },
        { "into an empty file", "", write("T", "b", "2"), "[T]\r\nb=2\r\n" },
        { "after lines that are in no section", "; notes\nx=1", write("T", "b", "2"),
            "; notes\nx=1\r\n[T]\r\nb=2\r\n" },
        { "spelled as in the call", "", write("ZK AMP Window", "Left", "190"), "[ZK AMP Window]\r\nLeft=190\r\n" },
    });
}

// The first section whose name matches without regard to case goes, with every line up to the next
// header: blank lines, comments and lines without = included. Lines above it keep their bytes, so
// "[T]\nb=2\r[S]\na=1" keeps the lone CR that ends b=2. Once the section is gone, writing its name
// appends a new one at the end.
TEST(ProfileWrite, ErasingASection)
{
    runCases({
        { "removes the first section of the name", "[S]\na=1\n[T]\nb=2\n[s]\nc=3\n", erase("s"),
            "[T]\nb=2\n[s]\nc=3\n" },
        { "with every line up to the next header", "[S]\n\n[x\n;c\nword\na=1\n\n[T]\nb=2", erase("S"), "[T]\nb=2" },
        { "the only section leaves an empty file", "[S]\r\na=1\r\n", erase("S"), "" },
        { "a missing section changes nothing", "[S]\r\na=1\n\r", erase("T"), "[S]\r\na=1\n\r" },
        { "keeps lines above the first header", "; top\n[S]\na=1\n", erase("S"), "; top\n" },
        { "the last section keeps the one before whole", "[T]\nb=2\r[S]\na=1", erase("S"), "[T]\nb=2\r" },
        { "then writing moves the section to the end", "[S]\na=1\n[T]\nb=2\n", both(erase("S"), write("S", "a", "1")),
            "[T]\nb=2\n[S]\r\na=1\r\n" },
        { "then the second section of the name is the first", "[S]\na=1\n[T]\n[S]\na=2\n",
            both(erase("S"), write("S", "a", "3")), "[T]\n[S]\na=3\r\n" },
    });
}

// Same capture rules as erase, for EraseEverySection.
Edit eraseEvery(std::string section)
{
    return [=](TPrivateProfile& p) { p.EraseEverySection(section); };
}

// Names match as reads match them: blanks inside the brackets trimmed, case ignored, text after ]
// ignored, so "\f[\vs\x1A] words" is an S while "[S2]" and "[S;]" are not. Last row: writing S a=1
// into "[T]\n" appends "[S]\r\na=1\r\n", and writing key "[s]" under T gives "[T]\n[s]=x\r\n...".
// That line reads as a header named s, so erasing every S takes it and the appended section, which
// leaves "[T]\n".
TEST(ProfileWrite, ErasingEverySectionOfAName)
{
    runCases({
        { "removes each copy with its lines", "[S]\na=1\n[T]\nb=2\n[s]\nc=3\n;x\n\n[U]\n[S]\r", eraseEvery("S"),
            "[T]\nb=2\n[U]\n" },
        { "matching names as reads do", "[ S ]\r\na=1\r\n[T]\r\n\f[\vs\x1A] words\nc=3\n[S2]\nd=4\n[S;]\ne=5",
            eraseEvery(" s\t"), "[T]\r\n[S2]\nd=4\n[S;]\ne=5" },
        { "one copy like the first-only erase", "[T]\nb=2\r[S]\na=1", eraseEvery("S"), "[T]\nb=2\r" },
        { "a missing section changes nothing", "[S]\r\na=1\n\r", eraseEvery("T"), "[S]\r\na=1\n\r" },
        { "keeps lines above the first header", "; top\n[S]\na=1\n[S]\nb=2\n", eraseEvery("S"), "; top\n" },
        { "other sections keep every byte",
            "[S]\na=1\n[Other]\n  Key = Value \r\n;c=1\r\n\n[s]\nb=2\r[\xFF]x\rk=\x80\r", eraseEvery("S"),
            "[Other]\n  Key = Value \r\n;c=1\r\n\n[\xFF]x\rk=\x80\r" },
        { "then writing makes the one section, at the end", "[S]\na=1\n[T]\n[S]\na=2\nz=3\n",
            both(eraseEvery("S"), write("S", "a", "4")), "[T]\n[S]\r\na=4\r\n" },
        { "sections that writes made", "[T]\n",
            both(both(write("S", "a", "1"), write("T", "[s]", "x")), eraseEvery("S")), "[T]\n" },
    });
}

// Builds 300 song-list sections: even i spelled as in the call with LF, odd i in lower case with
// CRLF, each followed by its own Other section. others gathers only those Other sections, so after
// the erase the text must equal others exactly. The first read gives "/0.mp3" because i = 0 is the
// first copy.
TEST(ProfileWrite, AfterErasingEverySectionNoneIsRead)
{
    std::string file;
    std::string others;
    for (int i = 0; i < 300; ++i) {
        file += (i % 2 ? "[zk amp songfilelist]\r\nFile1=/" : "[ZK AMP SongFileList]\nFile1=/") + std::to_string(i)
            + ".mp3\r\n";
        const std::string other = "[Other " + std::to_string(i) + "]\nk=" + std::to_string(i) + "\r";
        file += other;
        others += other;
    }
    TempDir dir;
    TPrivateProfile profile = profileOf(dir, file);
    ASSERT_EQ(profile.ReadString("ZK AMP SongFileList", "File1", "d"), "/0.mp3");
    profile.EraseEverySection("ZK AMP SongFileList");
    EXPECT_EQ(profile.ReadString("ZK AMP SongFileList", "File1", "d"), "d");
    EXPECT_EQ(profile.ReadString("Other 299", "k", "d"), "299");
    EXPECT_EQ(profile.Text(), others);
    // With every copy gone, the write appends one section at the end in the call's spelling, and a
    // read with any case finds it.
    profile.WriteString("ZK AMP SongFileList", "File1", "/new.mp3");
    EXPECT_EQ(profile.ReadString("zk amp SONGFILELIST", "file1", "d"), "/new.mp3");
    EXPECT_EQ(profile.Text(), others + "[ZK AMP SongFileList]\r\nFile1=/new.mp3\r\n");
}

// After the first erase, [s] is the first section of the name and its a=2 is read; the second
// erase removes it as well, so reads fall back to the default.
TEST(ProfileWrite, ErasingMakesTheNextSectionOfTheNameTheOneRead)
{
    TempDir dir;
    TPrivateProfile profile = profileOf(dir, "[S]\na=1\n[T]\n[s]\na=2\n");
    profile.EraseSection("S");
    EXPECT_EQ(profile.ReadString("S", "a", "d"), "2");
    profile.EraseSection("S");
    EXPECT_EQ(profile.ReadString("S", "a", "d"), "d");
    EXPECT_EQ(profile.Text(), "[T]\n");
}

// A written line is text in the file like any other: when it is no longer one key
// line, the file's structure changes exactly as it would on the disk, and later
// calls see the new structure.
TEST(ProfileWrite, WritesThatChangeTheFilesStructure)
{
    // First row: key "[a" with value "b]" makes the line "[a=b]", which reads as the header of a
    // section named a=b. S then ends before it, so c=1 goes between [S] and that line. Second row:
    // key "a=b" with value 1 makes "a=b=1", which reads as key a with value "b=1", so writing a
    // replaces that line.
    runCases({
        { "a key and value that read as a header", "[S]\r\n", both(write("S", "[a", "b]"), write("S", "c", "1")),
            "[S]\r\nc=1\r\n[a=b]\r\n" },
        { "a key holding = makes a line of its first part", "[S]\n", both(write("S", "a=b", "1"), write("S", "a", "2")),
            "[S]\na=2\r\n" },
    });
    // WriteString still returns true for the header-like line, yet S has no key "[a" afterwards;
    // the new section a=b exists, so t=2 goes under it.
    TempDir dir;
    TPrivateProfile profile = profileOf(dir, "[S]\r\n");
    EXPECT_TRUE(profile.WriteString("S", "[a", "b]"));
    EXPECT_EQ(profile.ReadString("S", "[a", "d"), "d");
    EXPECT_TRUE(profile.WriteString("a=b", "t", "2"));
    EXPECT_EQ(profile.ReadString("a=b", "t", "d"), "2");
    EXPECT_EQ(profile.Text(), "[S]\r\n[a=b]\r\nt=2\r\n");
}

// No write puts a line break of its own into the file: a line break would end the
// line there, and the text after it would stand as lines of the file, keys or
// whole sections (a song's path is such a text). A name that ends in one loses it
// with its other blanks.
TEST(ProfileWrite, LineBreaksAreRefused)
{
    // edit returns the write's bool, written is the bool it must return, and expected is the text
    // after the call.
    struct RefusalCase {
        const char* rule;
        std::function<bool(TPrivateProfile&)> edit;
        bool written;
        std::string expected;
    };
    // Mixes CRLF, a lone LF and a last line without an ending, so a refused write must leave every
    // byte of it as it was.
    const std::string file = "[S]\r\na=1\r\n[T]\nb=2";
    const auto value = [](std::string section, std::string key, std::string text) {
        return [=](TPrivateProfile& p) { return p.WriteString(section, key, text); };
    };
    // Values are refused for a CR or LF anywhere, even at their end, but section and key names are
    // trimmed first. So "c\n" becomes key c and is written, while "a\rb" is refused. WriteInteger
    // and WriteBool refuse in the same way.
    const RefusalCase cases[] = {
        { "LF inside a new key's value", value("S", "c", "x\n[Other App]\nKey=pwned.mp3"), false, file },
        { "LF inside a replaced value, which keeps its old one", value("S", "a", "9\nb=8"), false, file },
        { "a lone CR inside a value", value("S", "a", "x\ry"), false, file },
        { "CRLF inside a value", value("T", "c", "x\r\n[S]\r\na=2"), false, file },
        { "a value that ends in LF", value("S", "a", "9\n"), false, file },
        { "a value that is a line break alone", value("S", "a", "\r"), false, file },
        { "a value for a section that is missing", value("U", "k", "1\n2"), false, file },
        { "LF inside a key", value("S", "a\nb", "1"), false, file },
        { "CR inside a key", value("S", "k\r[Other App]", "1"), false, file },
        { "LF inside a section name", value("A\nB", "k", "1"), false, file },
        { "CRLF inside the name of a section that exists", value("S\r\n[T", "k", "1"), false, file },
        { "an integer in a section named with a line break",
            [](TPrivateProfile& p) { return p.WriteInteger("S\n", "a\rb", 5); }, false, file },
        { "a boolean under a key with a line break", [](TPrivateProfile& p) { return p.WriteBool("S", "x\ny", true); },
            false, file },
        { "a key that ends in a line break loses it", value("S", "c\n", "3"), true, "[S]\r\na=1\r\nc=3\r\n[T]\nb=2" },
        { "a section name that starts with one loses it", value("\r\nT", "b", "9"), true,
            "[S]\r\na=1\r\n[T]\nb=9\r\n" },
        { "a value without one is written", value("S", "a", "x\vy\f\x1A"), true, "[S]\r\na=x\vy\f\x1A\r\n[T]\nb=2" },
    };
    TempDir dir;
    for (const RefusalCase& c : cases) {
        TPrivateProfile profile = profileOf(dir, file);
        // When the write is refused, the text must be unchanged and S's a must still read 1; in
        // every row no section named Other App may appear.
        EXPECT_EQ(c.edit(profile), c.written) << c.rule;
        EXPECT_EQ(profile.Text(), c.expected) << c.rule;
        if (!c.written) {
            EXPECT_EQ(profile.ReadString("S", "a", "d"), "1") << c.rule;
        }
        EXPECT_EQ(profile.ReadString("Other App", "Key", "none"), "none") << c.rule;
        profile.Save();
        EXPECT_EQ(readFile(profile.FileName()), c.expected) << c.rule;
    }
}

// Six values with no blank at either end, including the empty one, inner spaces, high bytes, = and
// ;, must read back unchanged from a second profile loaded from the saved file.
TEST(ProfileWrite, ValuesReadBackAsWritten)
{
    TempDir dir;
    TPrivateProfile profile(dir.at("ZKApps.ini"));
    const std::string values[] = { "plain", "", "/path/with spaces/x.mp3", "/\x80\xFF\xFE/\xE9.mp3", "a=b", "0;1,2;3" };
    for (std::size_t i = 0; i < std::size(values); ++i)
        profile.WriteString("S", "k" + std::to_string(i), values[i]);
    profile.Save();
    const TPrivateProfile again(profile.FileName());
    for (std::size_t i = 0; i < std::size(values); ++i)
        EXPECT_EQ(again.ReadString("S", "k" + std::to_string(i), "d"), values[i]) << i;
}

// Whether a value reads back as itself, checked against a real write, save and
// read of the value.
TEST(ProfileWrite, WhichValuesReadBackWhole)
{
    // longest is exactly MaxValueSize bytes and reads back whole, while "/" + longest, one byte
    // more, does not. Blanks at either end are lost on reading, but blanks inside are kept.
    // Control bytes that are not blanks (\x08, \x0E, \x19, \x1B) and \xA0 are kept. A value of two
    // or more bytes between matching quotes fails, but a lone quote or a mixed pair reads back
    // whole.
    const std::string longest(TPrivateProfile::MaxValueSize, 'x');
    struct WholeCase {
        std::string value;
        bool whole;
    };
    const WholeCase cases[] = {
        { "", true },
        { "/music/a b/x.mp3", true },
        { "/m\xE9\xFF\x80/x.mp3", true },
        { "a=b;c", true },
        { longest, true },
        { "/" + longest, false },
        { "/a\nb.mp3", false },
        { "/a\rb.mp3", false },
        { "/a\r\nb.mp3", false },
        { "\n", false },
        { "/a.mp3 ", false },
        { " /a.mp3", false },
        { "/a.mp3\t", false },
        { "/a.mp3\v", false },
        { "\f/a.mp3", false },
        { "/a.mp3\x1A", false },
        { "/a\vb\f\x1A.mp3", true },
        { "/a.mp3\x08", true },
        { "/a.mp3\x0E", true },
        { "/a.mp3\x19", true },
        { "/a.mp3\x1B", true },
        { "/a.mp3\xA0", true },
        { "\"/a.mp3\"", false },
        { "'/a.mp3'", false },
        { "\"\"", false },
        { "\"", true },
        { "\"/a.mp3'", true },
        { "/a\"", true },
    };
    TempDir dir;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const WholeCase& c = cases[i];
        // The static check must agree with a real round trip: a case is whole only when the write
        // succeeded and the read gives the same bytes. Each case writes its own file, named by its
        // index.
        EXPECT_EQ(TPrivateProfile::ReadsBackWhole(c.value), c.whole) << i;
        TPrivateProfile profile(dir.at("ZKApps" + std::to_string(i) + ".ini"));
        const bool written = profile.WriteString("S", "k", c.value);
        profile.Save();
        const std::string read = TPrivateProfile(profile.FileName()).ReadString("S", "k", "<missing>");
        EXPECT_EQ(written && read == c.value, c.whole) << i << ": read back as \"" << read << '"';
    }
}

// The options and play list as the window saves them: each section erased and
// written again, key by key, in this order.
struct SavedState {
    // The defaults are the values kExample holds, so saving SavedState{} gives exactly those
    // bytes.
    int left = 190, top = 103;
    bool minimised = false;
    bool loop = false, shuffle = true, autoPlay = true, inclSubFolders = true, minimizeToTray = true;
    bool compact = false, invElasped = false;
    std::vector<std::string> shuffleHistory = { "0;0", "1;1" };
    int posAlbum = 1, posSong = 1;
    std::vector<std::string> files
        = { "C:\\Music\\Blue\\Morning.mp3", "C:\\Music\\Red\\Evening.mp3", "C:\\Music\\Red\\Night.mp3" };
};

// Each section is erased and then written key by key, so keys the state no longer has (ShuffleList
// when shuffle is off, File numbers past the list) vanish. The rewritten section moves to the end
// of the file, and Save writes the file once after all three.
void saveSettings(TPrivateProfile& profile, const SavedState& s)
{
    // SectionPrefix cuts the title at its last space, so the three names are "ZK AMP Window", "ZK
    // AMP Options" and "ZK AMP SongFileList", as SettingsFileTest checks.
    const std::string prefix = SectionPrefix("ZK AMP 3.7");
    const std::string window = prefix + std::string(WindowSectionSuffix);
    const std::string options = prefix + std::string(OptionsSectionSuffix);
    const std::string songs = prefix + std::string(SongFileListSectionSuffix);
    profile.EraseSection(window);
    profile.WriteInteger(window, KeyLeft, s.left);
    profile.WriteInteger(window, KeyTop, s.top);
    // KeyMinimised is spelled Boolean in the file, as kExample shows.
    profile.WriteBool(window, KeyMinimised, s.minimised);
    profile.EraseSection(options);
    profile.WriteBool(options, KeyLoop, s.loop);
    profile.WriteBool(options, KeyShuffle, s.shuffle);
    profile.WriteBool(options, KeyAutoPlay, s.autoPlay);
    profile.WriteBool(options, KeyInclSubFolders, s.inclSubFolders);
    profile.WriteBool(options, KeyMinimizeToTray, s.minimizeToTray);
    profile.WriteBool(options, KeyCompact, s.compact);
    profile.WriteBool(options, KeyInvElasped, s.invElasped);
    // ShuffleList is written only while shuffle is on; JoinCommaText of { "0;0", "1;1" } gives
    // "0;0,1;1".
    if (s.shuffle)
        profile.WriteString(options, KeyShuffleList, JoinCommaText(s.shuffleHistory));
    profile.EraseSection(songs);
    profile.WriteInteger(songs, KeyPosAlbum, s.posAlbum);
    profile.WriteInteger(songs, KeyPosSong, s.posSong);
    // FileKey(i + 1) numbers the list from File1 with no gap, which the reading loop needs.
    for (std::size_t i = 0; i < s.files.size(); ++i)
        profile.WriteString(songs, FileKey(i + 1), s.files[i]);
    profile.Save();
}

// The bytes a first save of the default state writes: every line ends in CRLF, and the sections
// come in the order saveSettings writes them.
const char* const kExample = "[ZK AMP Window]\r\n"
                             "Left=190\r\n"
                             "Top=103\r\n"
                             "Boolean=0\r\n"
                             "[ZK AMP Options]\r\n"
                             "Loop=0\r\n"
                             "Shuffle=1\r\n"
                             "AutoPlay=1\r\n"
                             "InclSubFolders=1\r\n"
                             "MinimizeToTray=1\r\n"
                             "Compact=0\r\n"
                             "InvElasped=0\r\n"
                             "ShuffleList=0;0,1;1\r\n"
                             "[ZK AMP SongFileList]\r\n"
                             "PosAlbum=1\r\n"
                             "PosSong=1\r\n"
                             "File1=C:\\Music\\Blue\\Morning.mp3\r\n"
                             "File2=C:\\Music\\Red\\Evening.mp3\r\n"
                             "File3=C:\\Music\\Red\\Night.mp3\r\n";

// Into an empty file, each erase finds nothing and each section is appended in turn. Saving again,
// Window is erased and appended (Options, Songs, Window), then Options (Songs, Window, Options),
// then Songs (Window, Options, Songs), which is the same order and the same bytes.
TEST(SaveSettingsSequence, TheFirstSaveWritesTheExampleByteForByte)
{
    TempDir dir;
    TPrivateProfile profile(dir.at("ZKApps.ini"));
    saveSettings(profile, SavedState {});
    EXPECT_EQ(readFile(dir.at("ZKApps.ini")), kExample);

    // Saving the same state again over the file changes nothing.
    TPrivateProfile again(dir.at("ZKApps.ini"));
    saveSettings(again, SavedState {});
    EXPECT_EQ(readFile(dir.at("ZKApps.ini")), kExample);
}

// The list is read from File1 upward until a read returns an empty text; here File4 is missing, so
// three files come back.
TEST(SaveSettingsSequence, TheExampleReadsBack)
{
    TempDir dir;
    const TPrivateProfile p = profileOf(dir, kExample);
    EXPECT_EQ(p.ReadInteger("ZK AMP Window", KeyLeft, 0), 190);
    EXPECT_EQ(p.ReadInteger("ZK AMP Window", KeyTop, 0), 103);
    EXPECT_FALSE(p.ReadBool("ZK AMP Window", KeyMinimised, true));
    EXPECT_FALSE(p.ReadBool("ZK AMP Options", KeyLoop, true));
    EXPECT_TRUE(p.ReadBool("ZK AMP Options", KeyShuffle, DefaultShuffle));
    EXPECT_TRUE(p.ReadBool("ZK AMP Options", KeyAutoPlay, DefaultAutoPlay));
    EXPECT_FALSE(p.ReadBool("ZK AMP Options", KeyCompact, true));
    EXPECT_EQ(SplitCommaText(p.ReadString("ZK AMP Options", KeyShuffleList, DefaultShuffleList)),
        (std::vector<std::string> { "0;0", "1;1" }));
    EXPECT_EQ(p.ReadInteger("ZK AMP SongFileList", KeyPosAlbum, DefaultPosAlbum), 1);
    std::vector<std::string> files;
    for (std::size_t i = 1;; ++i) {
        std::string file = p.ReadString("ZK AMP SongFileList", FileKey(i), DefaultFile);
        if (file.empty())
            break;
        files.push_back(std::move(file));
    }
    EXPECT_EQ(files, SavedState {}.files);
}

// Our three sections leave the middle of the file and are appended after after, whose last line
// "z=1" first gets CRLF. The other sections keep every byte. Shuffle off drops ShuffleList,
// popping a file drops File3, and the positions are written as -1.
TEST(SaveSettingsSequence, ALaterSaveDropsUnwantedKeysAndKeepsOtherSectionsByteForByte)
{
    // Another program's sections around ours, with their own line endings, blanks,
    // comments and bytes that are not UTF-8.
    const std::string before = "; written by hand\n[Other]\n  Key = Value \r\n;comment=1\r\n\n[Bytes \xFF]x\rk=\x80\r";
    const std::string after = "[Last]\nz=1";
    TempDir dir;
    dir.write("ZKApps.ini", before + kExample + after);

    SavedState s;
    s.shuffle = false; // ShuffleList goes
    s.minimised = true;
    s.files.pop_back(); // File3 goes
    s.posAlbum = -1;
    s.posSong = -1;
    TPrivateProfile profile(dir.at("ZKApps.ini"));
    saveSettings(profile, s);
    EXPECT_EQ(readFile(dir.at("ZKApps.ini")),
        before + after
            + "\r\n"
              "[ZK AMP Window]\r\nLeft=190\r\nTop=103\r\nBoolean=1\r\n"
              "[ZK AMP Options]\r\nLoop=0\r\nShuffle=0\r\nAutoPlay=1\r\n"
              "InclSubFolders=1\r\nMinimizeToTray=1\r\nCompact=0\r\n"
              "InvElasped=0\r\n"
              "[ZK AMP SongFileList]\r\nPosAlbum=-1\r\nPosSong=-1\r\n"
              "File1=C:\\Music\\Blue\\Morning.mp3\r\n"
              "File2=C:\\Music\\Red\\Evening.mp3\r\n");
}

// With no files, no File key is written, but PosAlbum and PosSong still are, as -1.
TEST(SaveSettingsSequence, AnEmptyPlayListLeavesOnlyTheSelection)
{
    TempDir dir;
    dir.write("ZKApps.ini", kExample);
    SavedState s;
    s.files.clear();
    s.posAlbum = s.posSong = -1;
    TPrivateProfile profile(dir.at("ZKApps.ini"));
    saveSettings(profile, s);
    const TPrivateProfile again(dir.at("ZKApps.ini"));
    EXPECT_EQ(again.ReadString("ZK AMP SongFileList", FileKey(1), "none"), "none");
    EXPECT_EQ(again.ReadInteger("ZK AMP SongFileList", KeyPosSong, 0), -1);
    EXPECT_NE(readFile(dir.at("ZKApps.ini")).find("[ZK AMP SongFileList]\r\nPosAlbum=-1\r\nPosSong=-1\r\n"),
        std::string::npos);
}

// File3 is missing, so the read loop stops there and File4 is never reached.
TEST(SaveSettingsSequence, AGapInTheNumberingEndsTheList)
{
    TempDir dir;
    const TPrivateProfile p
        = profileOf(dir, "[ZK AMP SongFileList]\r\nFile1=/a.mp3\r\nFile2=/b.mp3\r\nFile4=/d.mp3\r\n");
    std::vector<std::string> files;
    for (std::size_t i = 1;; ++i) {
        std::string file = p.ReadString("ZK AMP SongFileList", FileKey(i), DefaultFile);
        if (file.empty())
            break;
        files.push_back(std::move(file));
    }
    EXPECT_EQ(files, (std::vector<std::string> { "/a.mp3", "/b.mp3" }));
}

} // namespace
