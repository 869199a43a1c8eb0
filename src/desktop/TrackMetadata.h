#pragma once
// A song's title, artists, album and track number for the desktop's media player
// interface, decoded to UTF-8 whatever the tag stored them as.
//
// The song information dialog shows the tag texts as stored; desktop widgets need
// real text. This reader takes them from TagLib instead: ID3v2 (versions 2.2, 2.3
// and 2.4, in any of their text encodings), APE and ID3v1 (read as Latin-1). Each
// field comes from the first of these tags that has it.
#include <string>
#include <vector>

struct TTrackMetadata {
    std::string Title;                // UTF-8; empty when no tag names one
    std::vector<std::string> Artists; // UTF-8, in tag order; several where the tag lists several
    std::string Album;                // UTF-8
    int TrackNumber = 0;              // 0 when no tag gives one above 0

    bool operator==(const TTrackMetadata&) const = default;
};

// Reads the tags of the MPEG audio file at path (a byte string, passed to the file
// system unchanged); for a file named as one of the formats beyond MPEG (FLAC, Ogg,
// Opus, WAV, AIFF), the tags of its format as ReadFormatInfo reads them (one artist). A file that cannot be read, or has no tags, gives empty
// fields. Never throws.
TTrackMetadata ReadTrackMetadata(const std::string& path);
