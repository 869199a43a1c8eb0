// The song's picture as a desktop tool reads it: playerctl, on the suite's session
// bus, asks the real program for mpris:artUrl and gets a picture that exists, for a
// song whose folder has an image, for one whose only picture is in its tag, and for
// pictures inside FLAC and Opus songs; a picture bomb never reaches it, and a large
// picture reaches it at most 1,200 pixels a side.
#include "DesktopSession.h"

#include "FileUri.h"
#include "PictureBytes.h"
#include "TagBytes.h"

#include <QDir>
#include <csignal>
#include <gtest/gtest.h>

namespace {

// An ID3v2.3 tag whose one frame is a front cover.
std::string TagWithFrontCover(std::string_view mime, std::string_view picture)
{
    using namespace tagbytes;
    return Id3v2Tag(3, FrameV23("APIC", ApicContent(kFrontCover, mime, picture)));
}

// The picture playerctl names, read back into a path; empty while it names none.
std::string ArtPath()
{
    return FilePathFromUri(Playerctl({ QStringLiteral("metadata"), QStringLiteral("mpris:artUrl") })).value_or("");
}

// The picture playerctl names once song is the open one and its picture is told;
// empty when that does not come.
std::string ArtOnceOpen(const std::string& song)
{
    std::string art;
    waitFor([&] {
        art = ArtPath();
        return Playerctl({ QStringLiteral("metadata"), QStringLiteral("xesam:url") }) == FileUri(song) && !art.empty();
    });
    return art;
}

} // namespace

TEST(SessionCoverArt, PlayerctlNamesAnExistingPictureForAFolderImageAndForATagPicture)
{
    ASSERT_TRUE(PlayerctlReady());

    const TempDir dir;
    const Player::Folders folders = Player::NewFolders(dir);
    const std::string folderPicture = PictureBytes("JPG", 32, 32, Qt::yellow);
    const std::string tagPicture = PictureBytes("PNG", 32, 32, Qt::cyan);
    const std::string first = dir.write("Music/A/01.mp3", fixture("tone44s_cbr128.mp3"));
    dir.write("Music/A/Folder.jpg", folderPicture);
    const std::string second
        = dir.write("Music/B/01.mp3", TagWithFrontCover("image/png", tagPicture) + fixture("tone44s_cbr128.mp3"));
    const std::string cache = folders.home + "/.cache/zkamp/art/";

    // The folder of both albums: the first song opens.
    Player player(folders, { QString::fromStdString(dir.at("Music")) });
    std::string art;
    ASSERT_TRUE(waitFor([&] {
        art = ArtPath();
        return !art.empty();
    })) << player.errors().toStdString();
    EXPECT_EQ(art.rfind(cache, 0), 0u) << art;
    EXPECT_TRUE(SamePicture(readFile(art), folderPicture)) << art;
    EXPECT_EQ(Playerctl({ QStringLiteral("metadata"), QStringLiteral("xesam:url") }), FileUri(first));

    Playerctl({ QStringLiteral("next") });
    art = ArtOnceOpen(second);
    EXPECT_EQ(art.rfind(cache, 0), 0u) << art;
    EXPECT_TRUE(SamePicture(readFile(art), tagPicture)) << art;
    EXPECT_TRUE(player.endsOn(SIGTERM));
}

TEST(SessionCoverArt, PicturesInsideFlacAndOpusSongsReachTheDesktopAndAPictureBombNever)
{
    ASSERT_TRUE(PlayerctlReady());

    const TempDir dir;
    const Player::Folders folders = Player::NewFolders(dir);
    const std::string flacPicture = PictureBytes("PNG", 32, 16, Qt::magenta);
    const std::string opusPicture = PictureBytes("JPG", 16, 32, Qt::blue);
    const std::string tagPicture = PictureBytes("PNG", 20, 20, Qt::cyan);
    dir.mkdir("Music/A");
    dir.mkdir("Music/B");
    const std::string flac = dir.at("Music/A/01.flac");
    const std::string opus = dir.at("Music/B/01.opus");
    ASSERT_TRUE(WriteSongWithPictures(flac, { { flacPicture, 3 } }));
    ASSERT_TRUE(WriteSongWithPictures(opus, { { opusPicture, 3, "image/jpeg" } }));
    // A folder's bomb beside a tag's picture: the tag's is the song's picture.
    const std::string bombed = dir.write("Music/C/01.mp3", TagWithFrontCover("image/png", tagPicture) + fixture("tone44s_cbr128.mp3"));
    dir.write("Music/C/folder.png", PngOfZeros(40000, 40000, 8, 6, 16));
    const std::string large = dir.write("Music/D/01.mp3", fixture("tone44s_cbr128.mp3"));
    dir.write("Music/D/cover.jpg", PictureBytes("JPG", 2400, 1600, Qt::yellow));
    dir.write("home/.config/ZKApps.ini", "[ZK AMP Options]\r\nAllFormats=1\r\n");
    const std::string cache = folders.home + "/.cache/zkamp/art/";

    Player player(folders, { QString::fromStdString(dir.at("Music")) });
    const struct {
        const char* name;
        std::string song;
        std::string picture; // empty: the large one
    } steps[] = {
        { "a FLAC song's picture", flac, flacPicture },
        { "an Opus song's picture", opus, opusPicture },
        { "the tag's picture beside a picture bomb", bombed, tagPicture },
        { "a picture of 2400 x 1600 pixels", large, "" },
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.song != flac)
            Playerctl({ QStringLiteral("next") });
        const std::string art = ArtOnceOpen(step.song);
        ASSERT_FALSE(art.empty()) << player.errors().toStdString();
        EXPECT_EQ(art.rfind(cache, 0), 0u) << art;
        if (!step.picture.empty()) {
            EXPECT_TRUE(SamePicture(readFile(art), step.picture)) << art;
            continue;
        }
        const QImage image = DecodedPicture(readFile(art));
        EXPECT_EQ(image.size(), QSize(1200, 800));
    }
    EXPECT_TRUE(player.endsOn(SIGTERM));
    // The cache holds the four pictures, each within 1,200 pixels a side.
    const QStringList cached = QDir(QString::fromStdString(cache)).entryList(QDir::Files);
    EXPECT_EQ(cached.size(), 4);
    for (const QString& name : cached) {
        const QImage image = DecodedPicture(readFile(cache + name.toStdString()));
        EXPECT_FALSE(image.isNull()) << name.toStdString();
        EXPECT_LE(std::max(image.width(), image.height()), 1200) << name.toStdString();
    }
}
