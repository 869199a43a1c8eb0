#pragma once
// The names and defaults of everything the player keeps in its settings file.
// The file holds three sections, each named SectionPrefix(AppTitle) followed by
// one of the suffixes below ("ZK AMP Window", "ZK AMP Options" and
// "ZK AMP SongFileList"). A save erases each section and writes it again, so keys
// that are no longer wanted disappear; sections of other programs stay untouched.
#include <charconv>
#include <cstddef>
#include <string>
#include <string_view>

// The settings file's own name, in the folder that SettingsFilePath chooses.
inline constexpr std::string_view SettingsFileBaseName = "ZKApps.ini";

// Section [... Window]: where the window stands and whether it was minimised.
inline constexpr std::string_view WindowSectionSuffix = " Window";
inline constexpr std::string_view KeyLeft = "Left"; // integer: the left edge in screen pixels
inline constexpr std::string_view KeyTop = "Top"; // integer: the top edge
inline constexpr std::string_view KeyMinimised = "Boolean"; // boolean: minimised at the save
// Left and Top are read with the window's current edges as defaults, and Boolean
// with the current Minimised; at start-up these are the design place and false.
inline constexpr int DesignLeft = 190;
inline constexpr int DesignTop = 103;

// Section [... Options]: the checked state of each option command.
inline constexpr std::string_view OptionsSectionSuffix = " Options";
inline constexpr std::string_view KeyLoop = "Loop";
inline constexpr std::string_view KeyShuffle = "Shuffle";
inline constexpr std::string_view KeyAutoPlay = "AutoPlay";
inline constexpr std::string_view KeyInclSubFolders = "InclSubFolders";
inline constexpr std::string_view KeyMinimizeToTray = "MinimizeToTray";
inline constexpr std::string_view KeyCompact = "Compact";
inline constexpr std::string_view KeyInvElasped = "InvElasped"; // spelled as the file has always spelled it
inline constexpr bool DefaultLoop = false;
inline constexpr bool DefaultShuffle = false;
inline constexpr bool DefaultAutoPlay = false;
inline constexpr bool DefaultInclSubFolders = true;
inline constexpr bool DefaultMinimizeToTray = true;
inline constexpr bool DefaultCompact = false;
inline constexpr bool DefaultInvElasped = false;
// The shuffle history in comma form (JoinCommaText); written only while Shuffle
// is on, read only when Shuffle is on after the options have been applied.
inline constexpr std::string_view KeyShuffleList = "ShuffleList";
inline constexpr std::string_view DefaultShuffleList = "";
// The two options of long listening, written only while they are on, after every
// key above, so that a file saved with both off is what it always was.
inline constexpr std::string_view KeyResumePosition = "ResumePosition";
inline constexpr std::string_view KeyGapless = "Gapless";
inline constexpr bool DefaultResumePosition = false;
inline constexpr bool DefaultGapless = false;
// Load takes FLAC, Ogg Vorbis, Opus, WAV and AIFF files beside MPEG ones; written
// after Gapless, only while on.
inline constexpr std::string_view KeyAllFormats = "AllFormats";
inline constexpr bool DefaultAllFormats = false;
// The player's own volume in per cent (integer, 0 to 100), written after Gapless and
// only while it is not 100, so that a file saved at full volume is what it always
// was. A value outside 0..100 is read as the nearest end.
inline constexpr std::string_view KeyVolume = "Volume";
inline constexpr int DefaultVolume = 100;

// Section [... SongFileList]: the selection and the play list.
inline constexpr std::string_view SongFileListSectionSuffix = " SongFileList";
inline constexpr std::string_view KeyPosAlbum = "PosAlbum"; // integer: selected album, -1 for none
inline constexpr std::string_view KeyPosSong = "PosSong"; // integer: selected song, -1 for none
inline constexpr int DefaultPosAlbum = 0;
inline constexpr int DefaultPosSong = 0;
// With Resume Position on: the open song's file and the byte position in its
// decoded sound, written after PosSong; start-up opens that song there when it is
// the one restored and the position lies inside it.
inline constexpr std::string_view KeyPosFile = "PosFile";
inline constexpr std::string_view KeyPosPosition = "PosPosition";
// File1, File2, ... FileN: the play list's paths in order. Reading stops at the
// first missing or empty value, the default.
inline constexpr std::string_view KeyFilePrefix = "File";
inline constexpr std::string_view DefaultFile = "";

// The key of play-list entry number (counted from 1): "File" and the number in
// decimal without leading zeros.
inline std::string FileKey(std::size_t number)
{
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    std::string key(KeyFilePrefix);
    key.append(digits, end);
    return key;
}
