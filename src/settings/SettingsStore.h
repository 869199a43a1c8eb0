#pragma once
// The player's three sections of the settings file, written and read in the order
// the file keeps them. The window gathers its state into these calls at every save
// and makes its reads through them at start-up; the settings benchmark runs the
// same calls, so what it measures is what the player does.
//
// Each write function erases its section first and then writes every key, so that
// keys that are no longer wanted (ShuffleList with Shuffle off, File keys beyond a
// shorter play list) disappear. The erase takes every section of the name, however
// many a hand edit or a merge of two files left, so that what the next start reads
// is what was written; sections of other names keep their bytes. Nothing reaches
// the disk before the profile's Save.
#include "PathList.h"
#include "PrivateProfile.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The names of the three sections for a section prefix (SectionPrefix of the
// window's caption): prefix + " Window", " Options" and " SongFileList".
struct TSettingsSections {
    explicit TSettingsSections(std::string_view prefix);
    std::string Window;
    std::string Options;
    std::string SongFileList;
};

// Section [... Window].
struct TWindowSettings {
    int Left = 0;
    int Top = 0;
    bool Minimised = false;
};

// Section [... Options]: the checked state of each option command, and the shuffle
// history, saved only while Shuffle is on.
struct TOptionSettings {
    bool Loop = false;
    bool Shuffle = false;
    bool AutoPlay = false;
    bool InclSubFolders = true;
    bool MinimizeToTray = true;
    bool Compact = false;
    bool InvElasped = false;
    const std::vector<std::string>* ShuffleList = nullptr;
    bool ResumePosition = false;
    bool Gapless = false;
    bool AllFormats = false;
    // The player's own volume, 0 to 100 per cent.
    int Volume = 100;
};

// The place of the open song that Resume Position keeps: its file and the byte
// position in its decoded sound.
struct TResumePlace {
    std::string File;
    long long Position = 0;
};

// Erases the window section and writes Left, Top and Boolean.
void WriteWindowSection(TPrivateProfile& profile, const std::string& section, const TWindowSettings& window);

// Erases the options section and writes Loop, Shuffle, AutoPlay, InclSubFolders,
// MinimizeToTray, Compact and InvElasped in this order; then, only when Shuffle is
// on, ShuffleList: the history's keys in comma form (an absent history counts as
// empty); then ResumePosition=1, Gapless=1 and AllFormats=1, each only while its
// option is on;
// then Volume, only while it is not 100.
void WriteOptionsSection(TPrivateProfile& profile, const std::string& section, const TOptionSettings& options);

// The saved volume of the options section: 100 when the key is missing or holds no
// integer, the nearest end of 0..100 for a number outside it.
int ReadVolume(const TPrivateProfile& profile, const std::string& section);

// Erases the play list's section and writes PosAlbum, PosSong, then, when a resume
// place is given, PosFile and PosPosition, then File1 to FileN with the paths of
// files in order. An empty play list leaves only the positions.
//
// A path that would not read back as itself (SavablePath) is left out, and the
// File keys of the others are numbered on without a gap. posAlbum and posSong are
// the selection in the albums and songs of files; albumStarts, when given, holds
// the index in files of each album's first file (the play list's AlbumStartList).
// With it, a selection that left-out paths would shift is written as the indexes
// of the same song in the albums that the saved files make at the next start:
// albums left with no file drop out, the others keep their order. A selected song
// that is left out itself gives way to the song that follows it in its album (its
// last when none follows), and an album left out whole saves no selection (-1),
// which the start-up reads as outside the lists. Without albumStarts, or when the
// selection names no song, the positions are written as given; a list of which no
// path is kept saves -1 and -1, as an empty one does.
//
// The resume place is left out, PosFile and PosPosition both, when its file would
// not read back as itself.
void WritePlayListSection(TPrivateProfile& profile, const std::string& section, int posAlbum, int posSong,
    const std::vector<std::string>& files, const TResumePlace* resume = nullptr,
    const std::vector<std::size_t>* albumStarts = nullptr);

// Everything one save writes, as a copy of its own: the window takes it on its UI
// thread, and the writer thread writes it while the window goes on.
struct TSettingsState {
    TWindowSettings Window;
    // The options; their ShuffleList pointer is not used, the history is below.
    TOptionSettings Options;
    std::vector<std::string> ShuffleList;
    // WritePlayListSection's arguments: the selection, the play list (copied end to
    // end, the smallest copy of a long list), its album starts, and the resume place
    // when HasResumePlace.
    int PosAlbum = -1;
    int PosSong = -1;
    TPathList Files;
    std::vector<std::size_t> AlbumStarts;
    bool HasResumePlace = false;
    TResumePlace ResumePlace;
};

// One whole save: the file read as it is now, so that what other programs changed
// in their own sections is kept, but read past its play list's lines, which are
// replaced whole; the window and option sections written into it
// (WriteWindowSection, WriteOptionsSection with state.ShuffleList), and the file
// replaced in one step with the play list's section written straight from the
// state (TPrivateProfile::SaveWithSection): the bytes WritePlayListSection, with
// the album starts and the resume place, and Save would give, without the list
// standing in the profile twice, old and new. Throws EProfileWriteError when the
// file cannot be written. This is what the writer thread runs.
void SaveSettingsFile(const std::string& fileName, const TSettingsSections& sections, const TSettingsState& state);

// Whether path can be saved as a value of the play list: it is not empty (an empty
// value ends the list) and reads back as itself (TPrivateProfile::ReadsBackWhole):
// no line break, which would end the line, and no more than
// TPrivateProfile::MaxValueSize bytes, past which a read cuts it.
bool SavablePath(std::string_view path);

// The resume place saved in the play list's section; File empty when none is saved
// or the position is not a number above 0.
TResumePlace ReadResumePlace(const TPrivateProfile& profile, const std::string& section);

// The saved play list: the values of File1, File2, ... in turn, up to the first
// missing or empty one, so a gap in the numbering hides every entry after it.
// Paths are returned as saved; whether they still exist is the caller's check.
std::vector<std::string> ReadPlayListSection(const TPrivateProfile& profile, const std::string& section);

// The start-up's read of the settings file: the saved play list of section into files,
// exactly as ReadPlayListSection gives it from the whole file, and every other setting
// in the profile returned, which reads like the file without the play list's File lines.
// The file is read a piece at a time and each path is kept once, as it is read, so a
// long list never sits in memory twice. The profile must not be saved. A file that
// cannot be read gives no list and an empty profile.
TPrivateProfile ReadProfileAndPlayList(
    const std::string& fileName, const std::string& section, std::vector<std::string>& files);
