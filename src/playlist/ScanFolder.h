#pragma once
// The folder search that fills the play list.
#include "ScanWalkers.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The masks of the audio files the player loads.
inline constexpr std::string_view AudioFileMasks = "*.mp1;*.mp2;*.mp3";
// The formats the engine plays beside MPEG's, which the option All Audio Formats adds.
inline constexpr std::string_view OtherAudioFileMasks = "*.flac;*.ogg;*.oga;*.opus;*.wav;*.aif;*.aiff";
// The masks with the option All Audio Formats: the MPEG files and the other formats.
inline constexpr std::string_view AllAudioFileMasks
    = "*.mp1;*.mp2;*.mp3;*.flac;*.ogg;*.oga;*.opus;*.wav;*.aif;*.aiff";

// Appends to list the full path of every file in folder (which must end with
// '/') that matches one of the masks ("*.mp1;*.mp2;*.mp3": '*' any run of
// bytes, '?' one byte, letter case ignored), and with includeSubFolders those of
// every folder below it. Returns the number of paths appended.
//
// Entries whose names start with '.' count as hidden: hidden files are loaded,
// hidden folders are not searched. Entries that are neither regular files nor
// folders (sockets, FIFOs, devices, dangling links) are left out. A folder that
// cannot be read contributes nothing and no message. A folder link is followed
// only into a folder the search has not visited yet, so link loops end.
//
// Threads of the work pool share the search, as many as MachineScanWalkers says:
// two while the folders come from memory, the pool's width once the reads wait for
// the disk. The paths come in no particular order (the play list's rebuild
// sorts them), but which paths are found never depends on the threads or on timing:
// a folder that can be reached in several ways is listed by its own path below
// folder when it has one, otherwise by the link path that comes first by its bytes,
// among the links met at the fewest links deep.
std::size_t ScanFolder(const std::string& folder, std::string_view masks, bool includeSubFolders,
                       std::vector<std::string>& list);

// The same search with the threads given.
std::size_t ScanFolder(const std::string& folder, std::string_view masks, bool includeSubFolders,
                       std::vector<std::string>& list, const ScanWalkers& walkers);

// Whether name matches mask: '*' any run of bytes, '?' one byte, ASCII letters
// without regard to case.
bool MatchesMask(std::string_view name, std::string_view mask);

// The masks of a ';'-separated mask text, split from the left.
std::vector<std::string_view> SplitMasks(std::string_view masks);
