#include "FormatInfo.h"

#include <taglib/aifffile.h>
#include <taglib/flacfile.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/oggflacfile.h>
#include <taglib/opusfile.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <algorithm>
#include <array>
#include <exception>
#include <memory>
#include <mutex>

namespace {

// The extension of path after its last '.', in lower case (ASCII); empty without one.
std::string extensionOf(std::string_view path)
{
    const std::size_t dot = path.rfind('.');
    const std::size_t slash = path.rfind('/');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return {};
    std::string ext(path.substr(dot + 1));
    std::transform(ext.begin(), ext.end(), ext.begin(),
        [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; });
    return ext;
}

// RIFF INFO texts have no declared encoding. TagLib takes them for UTF-8 and gives
// nothing for other bytes; Windows programs write them in their code page. Taken as
// UTF-8 where they are valid UTF-8, else as Windows-1252, as the player takes names.
class TInfoTextHandler : public TagLib::RIFF::Info::StringHandler {
public:
    TagLib::String parse(const TagLib::ByteVector& data) const override
    {
        // Text ends at its first zero byte, as TagLib's own reading does.
        TagLib::ByteVector bytes = data;
        if (const int zero = bytes.find('\0'); zero >= 0)
            bytes.resize(static_cast<unsigned int>(zero));
        const TagLib::String asUtf8(bytes, TagLib::String::UTF8);
        if (asUtf8.data(TagLib::String::UTF8) == bytes)
            return asUtf8;
        // Windows-1252 for 0x80 to 0x9F; the rest of the code page is Latin-1.
        static constexpr wchar_t high[32] = {
            0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 80..87
            0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, // 88..8F
            0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90..97
            0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, // 98..9F
        };
        std::wstring text;
        for (const char c : bytes) {
            const auto b = static_cast<unsigned char>(c);
            text += b >= 0x80 && b < 0xA0 ? high[b - 0x80] : static_cast<wchar_t>(b);
        }
        return TagLib::String(text);
    }
};

// TagLib keeps one handler for every INFO tag it reads; it is set once, before the
// first WAV file is read on any thread.
void useInfoTextHandler()
{
    static TInfoTextHandler handler;
    static std::once_flag once;
    std::call_once(once, [] { TagLib::RIFF::Info::Tag::setStringHandler(&handler); });
}

std::string utf8(const TagLib::String& text)
{
    return text.stripWhiteSpace().to8Bit(true);
}

// Fills the tag fields of out that are still empty from tag (any kind of TagLib tag).
void complete(TFormatInfo& out, const TagLib::Tag* tag)
{
    if (!tag)
        return;
    const auto fill = [](std::string& field, const std::string& text) {
        if (field.empty())
            field = text;
    };
    fill(out.Title, utf8(tag->title()));
    fill(out.Artist, utf8(tag->artist()));
    fill(out.Album, utf8(tag->album()));
    fill(out.Comment, utf8(tag->comment()));
    fill(out.Genre, utf8(tag->genre()));
    if (tag->track() > 0)
        fill(out.Track, std::to_string(tag->track()));
    if (tag->year() > 0)
        fill(out.Year, std::to_string(tag->year()));
}

// The format line: the format's name, the rate, then the sample size of a lossless
// stream or the bit rate of a lossy one, then the channel mode.
void describe(TFormatInfo& out, const std::string& name, const TagLib::AudioProperties& properties,
    int bits, bool lossy)
{
    if (properties.sampleRate() <= 0 || properties.channels() <= 0)
        return;
    out.ModeText = ChannelModeText(properties.channels());
    out.FormatLine = name + ", " + std::to_string(properties.sampleRate()) + " Hz, "
        + (lossy ? std::to_string(properties.bitrate()) + " kbit/s" : std::to_string(bits) + " bit") + ", "
        + out.ModeText;
}

void readFlac(TFormatInfo& out, const char* path)
{
    TagLib::FLAC::File file(path);
    if (!file.isValid() || !file.audioProperties())
        return;
    describe(out, "FLAC", *file.audioProperties(), file.audioProperties()->bitsPerSample(), false);
    complete(out, file.xiphComment(false));
    complete(out, file.ID3v2Tag(false));
    complete(out, file.ID3v1Tag(false));
}

// An Ogg file holds Opus, Vorbis or FLAC, whatever its extension says; each reader
// checks the stream's own header.
void readOgg(TFormatInfo& out, const char* path)
{
    if (TagLib::Ogg::Opus::File file(path); file.isValid() && file.audioProperties()) {
        describe(out, "Opus", *file.audioProperties(), 0, true);
        complete(out, file.tag());
        return;
    }
    if (TagLib::Ogg::Vorbis::File file(path); file.isValid() && file.audioProperties()) {
        describe(out, "Ogg Vorbis", *file.audioProperties(), 0, true);
        complete(out, file.tag());
        return;
    }
    if (TagLib::Ogg::FLAC::File file(path); file.isValid() && file.audioProperties()) {
        describe(out, "Ogg FLAC", *file.audioProperties(), file.audioProperties()->bitsPerSample(), false);
        complete(out, file.tag());
    }
}

void readWav(TFormatInfo& out, const char* path)
{
    useInfoTextHandler();
    TagLib::RIFF::WAV::File file(path);
    if (!file.isValid() || !file.audioProperties())
        return;
    const auto* properties = file.audioProperties();
    // The format code of the stream's header: 1 integer PCM, 3 floating point.
    const int code = properties->format();
    const std::string name = code == 1 ? "WAV PCM" : code == 3 ? "WAV float" : "WAV";
    describe(out, name, *properties, properties->bitsPerSample(), false);
    complete(out, file.hasID3v2Tag() ? file.ID3v2Tag() : nullptr);
    complete(out, file.hasInfoTag() ? file.InfoTag() : nullptr);
}

void readAiff(TFormatInfo& out, const char* path)
{
    TagLib::RIFF::AIFF::File file(path);
    if (!file.isValid() || !file.audioProperties())
        return;
    const auto* properties = file.audioProperties();
    std::string name = "AIFF PCM";
    if (properties->isAiffC()) {
        // AIFF-C names its samples: integers in either byte order, or floating point.
        const TagLib::ByteVector type = properties->compressionType();
        if (type == "fl32" || type == "FL32" || type == "fl64" || type == "FL64")
            name = "AIFF float";
        else if (type != "NONE" && type != "sowt" && type != "twos")
            name = "AIFF-C " + utf8(properties->compressionName());
    }
    describe(out, name, *properties, properties->bitsPerSample(), false);
    complete(out, file.hasID3v2Tag() ? file.tag() : nullptr);
}

} // namespace

TOtherFormat OtherFormatOf(std::string_view path)
{
    const std::string ext = extensionOf(path);
    if (ext == "flac")
        return TOtherFormat::Flac;
    if (ext == "ogg" || ext == "oga" || ext == "opus")
        return TOtherFormat::Ogg;
    if (ext == "wav")
        return TOtherFormat::Wav;
    if (ext == "aif" || ext == "aiff")
        return TOtherFormat::Aiff;
    return TOtherFormat::None;
}

bool IsOtherFormatFileName(std::string_view path)
{
    return OtherFormatOf(path) != TOtherFormat::None;
}

std::string ChannelModeText(int channels)
{
    if (channels == 1)
        return "Mono";
    if (channels == 2)
        return "Stereo";
    if (channels <= 0)
        return {};
    // The usual layouts by their names, in the order of their channel counts.
    static constexpr std::array<const char*, 6> layouts = { "3.0", "4.0", "5.0", "5.1", "6.1", "7.1" };
    const std::string layout = channels <= 8 ? layouts[static_cast<std::size_t>(channels - 3)]
                                             : std::to_string(channels) + " channels";
    return layout + " to Stereo";
}

TFormatInfo ReadFormatInfo(const std::string& path)
{
    TFormatInfo out;
    try {
        switch (OtherFormatOf(path)) {
        case TOtherFormat::Flac:
            readFlac(out, path.c_str());
            break;
        case TOtherFormat::Ogg:
            readOgg(out, path.c_str());
            break;
        case TOtherFormat::Wav:
            readWav(out, path.c_str());
            break;
        case TOtherFormat::Aiff:
            readAiff(out, path.c_str());
            break;
        case TOtherFormat::None:
            break;
        }
    } catch (const std::exception&) {
        // A file TagLib cannot make sense of says nothing about itself.
        return TFormatInfo {};
    }
    return out;
}
