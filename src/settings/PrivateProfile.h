#pragma once
// The settings file as a private profile: [section] headers followed by key=value
// lines. Every read and write gives exactly what the Windows private-profile
// functions (GetPrivateProfileStringA, WritePrivateProfileStringA) give when they
// are called key by key on the file, but the file is parsed once, when the object
// is made, and written once, by Save. A play list of 65,535 keys is therefore one
// parse and one write.
//
// Use
// ---
// Make the object right before a group of reads or writes, so that it starts from
// the file as it is now: a save then keeps whatever other programs changed in
// sections the player does not own. Nothing reaches the disk before Save. The
// object is not thread-safe and stays on the thread that made it: the player reads
// on its UI thread at start-up and saves on its writer thread (SettingsWriter).
//
// File rules
// ----------
// Lines end at LF, CRLF or a lone CR. Each line is trimmed of blanks at both ends,
// and blank lines are ignored. The blanks are the space, the control characters 9
// to 13 (tab, LF, vertical tab, form feed, CR) and 26 (Ctrl+Z, the old end-of-file
// mark), wherever the rules below trim: a form feed before a header or a vertical
// tab after a value is no part of it. A line that starts with '[' and
// contains ']' is a section header; the section's name is the text up to the last
// ']', trimmed, and whatever follows that ']' is ignored. Every other line is a key
// line of the section above it: its key is the text before the first '=', trimmed,
// its value the text after it, trimmed. A '[' line without ']' and a line starting
// with ';' are key lines like any other. A key line without '=' is found by its
// whole text and reads as missing. Lines above the first header belong to no
// section; they are kept but never read or written.
//
// Section and key names match without regard to the case of ASCII letters, and
// the names given to the calls are trimmed of blanks first. Only the first section
// of a name counts, and within it the first line of a key, for reading as well as
// for replacing. Bytes 0x80 to 0xFF are ordinary bytes: values are byte strings
// (paths need not be valid UTF-8) and pass through unchanged.
//
// Writes keep the file's own bytes wherever they do not change it: every line not
// written to keeps its text and its line ending. A written line is "key=value"
// ending in CRLF, and no write ever puts a line break of its own into the file: a
// section name, key or value holding CR or LF is refused (see WriteString), so that
// no text handed to the writer can add lines or sections to the file.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// A save that failed. The text is "Unable to write to " and the settings file's path.
class EProfileWriteError : public std::runtime_error {
public:
    explicit EProfileWriteError(const std::string& fileName);
};

class TPrivateProfile {
public:
    // The longest value a read returns, in bytes; longer values are cut after it.
    static constexpr std::size_t MaxValueSize = 2047;
    // Files larger than this are not read: they count as unreadable.
    static constexpr std::size_t MaxFileSize = std::size_t { 256 } << 20;

    // Reads and parses the file. A missing file gives an empty profile. A file that
    // cannot be read (no permission, not a regular file, too large) also reads as
    // empty, and Save refuses to replace it, since what it holds would be lost.
    // Any bytes at all parse, binary or cut short; nothing here throws but
    // std::bad_alloc.
    explicit TPrivateProfile(std::string fileName);

    // What the reading constructor below offers a key line of the section it was asked
    // to take from: the line's key, and its value as ReadString gives it, or nullptr for a
    // key line without '='. Returning true takes the line: the profile does not keep it.
    using TakeKey = std::function<bool(std::string_view key, const std::string_view* value)>;
    // The bytes read from the file at a time by that constructor.
    static constexpr std::size_t ReadPieceSize = std::size_t { 64 } << 10;

    // Reads the file as the constructor above does, but a piece at a time, so that its
    // whole text is never held at once: each key line of the first section named
    // takenSection is offered to take as soon as it has been read, and the lines take
    // takes are not kept. The profile then reads like the file without those lines (a
    // large play list costs the reader only what take keeps of it). It holds less than
    // the file, so Save throws std::logic_error; SaveWithSection, which writes that
    // section anew, may save it. When the file
    // turns out unreadable part way, take may have been offered lines before that;
    // Unreadable() then says so and the profile is empty.
    TPrivateProfile(std::string fileName, std::string_view takenSection, const TakeKey& take);
    ~TPrivateProfile();
    TPrivateProfile(TPrivateProfile&&) noexcept;
    TPrivateProfile& operator=(TPrivateProfile&&) noexcept;
    TPrivateProfile(const TPrivateProfile&) = delete;
    TPrivateProfile& operator=(const TPrivateProfile&) = delete;

    // The path given to the constructor, as used in the error text.
    const std::string& FileName() const { return m_fileName; }
    // Whether the file exists but could not be read; it then reads as empty.
    bool Unreadable() const { return m_unreadable; }

    // The value of key in the first section of that name. A value of two or more
    // bytes that starts and ends with the same quote (" or ') loses both quotes;
    // "key=" gives the empty text. A missing section or key, or a key line without
    // '=', gives def without its trailing blanks. The result is cut after
    // MaxValueSize bytes.
    std::string ReadString(std::string_view section, std::string_view key, std::string_view def) const;
    // The value read as a 32-bit integer: decimal with an optional sign; hexadecimal
    // after a leading '$', or after a leading "0x" or "0X" when the text is longer
    // than two bytes. A missing key, a text that is no such integer, and a number
    // outside the 32-bit range give def.
    int ReadInteger(std::string_view section, std::string_view key, int def) const;
    // ReadInteger with the default 1 or 0; any value other than 0 is true.
    bool ReadBool(std::string_view section, std::string_view key, bool def) const;

    // Sets key to value in the first section of that name and returns true. An
    // existing key line is replaced where it stands and keeps the key's spelling
    // from the file. A new key goes right after the section's last non-blank line
    // (header, key or comment), before any blank lines that end the section. A
    // missing section is added at the end of the file as "[section]", with no blank
    // line before it.
    //
    // A section name or key that still holds CR or LF once trimmed, or a value that
    // holds either anywhere, cannot be one line of the file: the call returns false
    // and changes nothing (an existing line of the key keeps its old value). A key
    // and value that together read as something other than that key's line (a key
    // "[a" with a value "b]" reads as a header, a key "a=b" as the key "a") are
    // written as they are and change the file the way that line would in the file
    // itself.
    bool WriteString(std::string_view section, std::string_view key, std::string_view value);
    // Writes the decimal text of value, with a minus sign when negative.
    bool WriteInteger(std::string_view section, std::string_view key, int value);
    // Writes 1 for true and 0 for false.
    bool WriteBool(std::string_view section, std::string_view key, bool value);
    // Removes the first section of that name: its header and every line up to the
    // next header. A missing section changes nothing.
    void EraseSection(std::string_view section);
    // Removes every section of that name, matched as the reads match names, each
    // with its lines, so that a section written afterwards is the only one of its
    // name. Every other line keeps its bytes.
    void EraseEverySection(std::string_view section);

    // Whether value, written with WriteString, reads back as exactly itself: it
    // holds no CR or LF, is at most MaxValueSize bytes long, has no blank at either
    // end (reads trim them) and is not enclosed in a pair of equal quotes (reads
    // remove them).
    static bool ReadsBackWhole(std::string_view value);

    // The file's bytes as Save writes them.
    std::string Text() const;

    // Replaces the file with Text() in one step, so that a reader, a crash or a full
    // disk sees either the old file or the new one, never a part: the new text goes
    // to a file beside the target, is flushed to the disk and renamed over the
    // target. When FileName() is a symbolic link, the link stays and the file it
    // leads to is replaced. The replaced file's permission bits (and owner, where
    // the process may set it) are kept; a new file gets 0644 less the umask. Missing
    // folders on the way are made, with mode 0700.
    //
    // Throws EProfileWriteError, leaving the file and the profile as they were and
    // no file of its own behind, when the file exists and has no write permission
    // bit (checked on the mode bits, so also for root), when it exists and could not
    // be read, when it is not a regular file, and when any step of the write fails.
    // Throws std::logic_error for a profile read without the lines it was asked to take.
    // A crash during the save leaves at most one hidden file ".NAME.new" beside the
    // target, and only on file systems without O_TMPFILE or in the moment between
    // naming the new file and the rename; the next save replaces it.
    void Save() const;

    // Hands SaveWithSection's lines over, one key and its value at a time.
    using LineWriter = std::function<void(std::string_view key, std::string_view value)>;
    // Calls its argument for each line of the section, in order.
    using SectionLines = std::function<void(const LineWriter& write)>;

    // Saves with one section written straight to the file: the file becomes what
    // EraseEverySection(section), a WriteString(section, key, value) for each line
    // that lines hands over and Save would make of it, byte for byte, but the lines
    // never stand in the profile: they go to the new file a buffer at a time, so that
    // a long list costs the save no copy of its own. The keys must be distinct key
    // names (no '=', not starting with '['), as the player's are; a line that
    // WriteString would refuse is left out as it would be. The profile no longer
    // holds a section of that name afterwards.
    //
    // A profile read without the lines of a section may be saved so when section is
    // that section, since its lines are replaced whole. Fails as Save does (an
    // exception thrown by lines is passed on, the file left as it was); throws
    // std::logic_error for a profile read without the lines of another section.
    void SaveWithSection(std::string_view section, const SectionLines& lines);

private:
    enum class Kind : std::uint8_t { Blank, Header, Key };
    enum class Ending : std::uint8_t { None, LF, CR, CRLF };

    // One line of the file: its bytes in m_text without the ending, and what the
    // line rules make of it. For a header, name is the section name; for a key
    // line, name is the key and value the trimmed text after '='.
    struct Line {
        std::size_t begin = 0;
        std::uint32_t size = 0;
        std::uint32_t nameBegin = 0, nameSize = 0; // relative to begin
        std::uint32_t valueBegin = 0, valueSize = 0;
        Kind kind = Kind::Blank;
        Ending ending = Ending::None;
        bool hasEquals = false;
        // The ending's bytes follow the line in m_text, so that the file's text is
        // mostly a few long runs of m_text.
        bool endingInText = true;
    };

    // Case-insensitive (ASCII) hashing and comparison, usable with string_view
    // lookups so that a read allocates nothing for its search.
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const noexcept;
    };
    struct NameEqual {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const noexcept;
    };

    // An open-addressing hash table from names to line numbers. It keeps no names
    // of its own: a lookup compares with the name that lines[number] holds, and
    // only when a 16-bit tag of the hash matches, so that a probe reads two bytes
    // and a table of 65,535 keys probes within 256 KiB. No entry allocates.
    class KeyIndex {
    public:
        static constexpr std::uint32_t None = 0xFFFFFFFF;
        std::uint32_t find(const TPrivateProfile& profile, const std::vector<Line>& lines, std::string_view name) const;
        // Makes room for count names in all.
        void reserve(std::size_t count);
        // Adds number under name unless the name is there already.
        void insert(const TPrivateProfile& profile, const std::vector<Line>& lines, std::string_view name,
            std::uint32_t number);

    private:
        // The slot where name is, or the empty slot where it would go.
        std::size_t probe(const TPrivateProfile& profile, const std::vector<Line>& lines, std::string_view name,
            std::uint32_t hash) const;
        static std::uint16_t tagOf(std::uint32_t hash) { return static_cast<std::uint16_t>((hash >> 16) | 1); }
        void grow();
        // Parallel arrays, a power of two in size and at most half full. Tag 0
        // marks an empty slot; the full hashes serve only to grow the table.
        std::vector<std::uint16_t> m_tags;
        std::vector<std::uint32_t> m_numbers;
        std::vector<std::uint32_t> m_hashes;
        std::size_t m_count = 0;
    };

    // A header and the lines up to the next header. The lines are split in two so
    // that a new key can be appended without moving anything: body ends with the
    // last non-blank line, trailing holds the blank lines after it.
    struct Section {
        bool hasHeader = false; // false only for the lines above the first header
        Line header;
        std::vector<Line> body;
        std::vector<Line> trailing;
        // The first line in body of each key, made at the first lookup, so that a
        // section that is only erased or passed over costs no index.
        mutable KeyIndex keys;
        mutable bool indexed = false;
    };

    std::string_view textOf(const Line& line) const;
    std::string_view nameOf(const Line& line) const;
    std::string_view valueOf(const Line& line) const;

    // Calls emit(std::string_view) with the file's text in order, in as few pieces
    // as the lines' places in m_text allow.
    template <class Emit> void forEachPiece(Emit&& emit) const;

    // Opens the file for reading; -1 when it is missing or unreadable (m_unreadable
    // then says which). size is the file's size at the open.
    int openForReading(std::size_t& size);
    // Splits text into lines by the file rules and calls onLine(begin, size, ending)
    // for each, in order. Unless final, a last line that may still go on (no ending
    // yet, or a CR that an LF may follow) is left; returns how many bytes were used.
    template <class OnLine> static std::size_t splitLines(std::string_view text, bool final, OnLine&& onLine);
    // Starts the section list over with the lines above the first header.
    void clearSections();
    // Files line, a line of m_text, under the section it belongs to; a header
    // becomes the current section.
    void placeLine(Section*& current, const Line& line);
    // The value of a key line as a read gives it: the quotes of a quoted value removed
    // and cut after MaxValueSize bytes.
    std::string_view readValue(const Line& line) const;
    void parse(std::string text);
    void reparse() { parse(Text()); }
    Line makeLine(std::size_t begin, std::size_t size, Ending ending) const;
    // Appends bytes to m_text and returns the line they make.
    Line appendLine(std::string_view bytes);
    void addLine(Section& section, const Line& line);
    // Gives the file's last line a CRLF ending when it has none, so that a new line
    // can follow it.
    void endLastLine();
    static void endLine(Line& line);

    Section* findSection(std::string_view name) const;
    // The line number in section.body of the first line of key, or KeyIndex::None.
    std::uint32_t findKey(const Section& section, std::string_view key) const;
    void forgetLastSection() { m_lastSection = nullptr; }
    void indexSection(Section* section);

    std::string m_fileName;
    // The file's bytes followed by the bytes of every line written since; lines
    // refer to it by offset.
    std::string m_text;
    // Sections in file order; the first holds the lines above the first header.
    std::vector<std::unique_ptr<Section>> m_sections;
    // The sections of each name, in file order; the first one counts.
    std::unordered_map<std::string, std::vector<Section*>, NameHash, NameEqual> m_byName;
    // The section that findSection found last, while it is the first of its name:
    // series of calls on one section skip the hash lookup.
    mutable Section* m_lastSection = nullptr;
    bool m_unreadable = false;
    // Read without the lines it was asked to take: saved only with that section
    // written anew (SaveWithSection), whose name m_takenSection holds.
    bool m_partial = false;
    std::string m_takenSection;
};
