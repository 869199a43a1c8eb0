#include "TrackMetadata.h"

#include "FormatInfo.h"

#include <taglib/apetag.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tpropertymap.h>

#include <exception>

namespace {

std::string Utf8(const TagLib::String& text)
{
    return text.stripWhiteSpace().to8Bit(true);
}

// Every artist the tag names: the property map keeps each value of a field that
// holds several (ID3v2.4 and APE separate them by a zero byte), where the plain
// artist would join them into one text. TagLib's property maps are not virtual,
// so each tag is asked as what it is.
template <class Tag> std::vector<std::string> Artists(const Tag& tag)
{
    std::vector<std::string> out;
    const TagLib::PropertyMap properties = tag.properties();
    if (const auto found = properties.find("ARTIST"); found != properties.end())
        for (const TagLib::String& artist : found->second)
            if (std::string text = Utf8(artist); !text.empty())
                out.push_back(std::move(text));
    if (out.empty())
        if (std::string text = Utf8(tag.artist()); !text.empty())
            out.push_back(std::move(text));
    return out;
}

// Fills what is still empty in out from the tag.
template <class Tag> void Complete(TTrackMetadata& out, const Tag* tag)
{
    if (!tag)
        return;
    if (out.Title.empty())
        out.Title = Utf8(tag->title());
    if (out.Album.empty())
        out.Album = Utf8(tag->album());
    if (out.TrackNumber <= 0 && tag->track() > 0 && tag->track() <= 0x7FFFFFFFu)
        out.TrackNumber = static_cast<int>(tag->track());
    if (out.Artists.empty())
        out.Artists = Artists(*tag);
}

// The tags of a file in a format beyond MPEG, as the song information reads them.
TTrackMetadata ReadOtherFormat(const std::string& path)
{
    const TFormatInfo info = ReadFormatInfo(path);
    TTrackMetadata out;
    out.Title = info.Title;
    out.Album = info.Album;
    if (!info.Artist.empty())
        out.Artists.push_back(info.Artist);
    // Only a number above 0 is written there.
    if (!info.Track.empty() && info.Track.size() < 10)
        out.TrackNumber = std::stoi(info.Track);
    return out;
}

} // namespace

TTrackMetadata ReadTrackMetadata(const std::string& path)
{
    TTrackMetadata out;
    try {
        if (IsOtherFormatFileName(path))
            return ReadOtherFormat(path);
        // The audio properties are not needed: the engine measures the song itself.
        TagLib::MPEG::File file(path.c_str(), false);
        if (!file.isOpen())
            return out;
        // In order of preference; a tag the file does not have is null.
        Complete(out, file.ID3v2Tag(false));
        Complete(out, file.APETag(false));
        Complete(out, file.ID3v1Tag(false));
    } catch (const std::exception&) {
        // A file TagLib cannot make sense of has no tags worth showing.
        return TTrackMetadata {};
    }
    return out;
}
