#pragma once
// What a song in one of the formats beyond MPEG (FLAC, Ogg Vorbis, Opus, WAV, AIFF)
// says about itself, for the song information: its format line and channel mode,
// and the texts of its own tags (Vorbis comments, FLAC's, RIFF INFO, the ID3v2 tag
// of a WAV or AIFF file), read with TagLib and decoded to UTF-8. MPEG files keep
// the readers of TMPEGaudio and TID3v2.
#include <string>
#include <string_view>

struct TFormatInfo {
    // The stream's description, "FLAC, 44100 Hz, 16 bit, Stereo" or "Opus, 48000 Hz,
    // 128 kbit/s, Stereo"; empty when the file is no stream of these formats.
    std::string FormatLine;
    // The channels as the player outputs them: "Mono", "Stereo", "5.1 to Stereo".
    std::string ModeText;
    // The tag texts in UTF-8, trimmed; Track and Year in decimal, only above 0.
    std::string Title, Artist, Album, Track, Year, Comment, Genre;
};

// The kinds of file beyond MPEG, known by the extension of their name (in any letter
// case): .flac; .ogg, .oga and .opus (Opus, Vorbis or FLAC inside Ogg, whichever the
// file holds); .wav; .aif and .aiff. Every other file is read as MPEG, as always.
enum class TOtherFormat { None, Flac, Ogg, Wav, Aiff };
TOtherFormat OtherFormatOf(std::string_view path);

// Whether path names a file of the formats beyond MPEG by its extension.
bool IsOtherFormatFileName(std::string_view path);

// Reads the format and tags of the file at path (bytes, passed to the file system
// unchanged), chosen by its extension (OtherFormatOf). A file that cannot be read, or
// holds another format, gives empty fields. Never throws.
TFormatInfo ReadFormatInfo(const std::string& path);

// The channel mode of a song of that many channels, as the player outputs it: two
// at most ("Mono", "Stereo"), more mixed down to two ("5.1 to Stereo").
std::string ChannelModeText(int channels);
