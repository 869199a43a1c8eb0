// The song's picture as a desktop tool reads it: playerctl, on the suite's session
// bus, asks the real program for mpris:artUrl and gets a picture that exists, for a
// song whose folder has an image and for one whose only picture is in its tag.
#include "DesktopSession.h"

#include "FileUri.h"

#include <QBuffer>
#include <QImage>
#include <csignal>
#include <gtest/gtest.h>

namespace {

std::string PictureBytes(const char* format, Qt::GlobalColor colour)
{
    QImage image(32, 32, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format)) << format;
    return bytes.toStdString();
}

// Seven bits a byte, most significant first.
std::string SyncSafe(std::size_t n)
{
    return { char((n >> 21) & 0x7F), char((n >> 14) & 0x7F), char((n >> 7) & 0x7F), char(n & 0x7F) };
}

// An ID3v2.3 tag whose one frame is a front cover (APIC, picture type 3).
std::string TagWithFrontCover(const std::string& mime, const std::string& picture)
{
    const std::string content = std::string(1, '\0') + mime + '\0' + '\x03' + '\0' + picture;
    const std::size_t size = content.size();
    const std::string frame = "APIC"
        + std::string { char(size >> 24), char((size >> 16) & 0xFF), char((size >> 8) & 0xFF), char(size & 0xFF) }
        + std::string(2, '\0') + content;
    return std::string("ID3\x03\x00\x00", 6) + SyncSafe(frame.size()) + frame;
}

// The picture playerctl names, read back into a path; empty while it names none.
std::string ArtPath()
{
    return FilePathFromUri(Playerctl({ QStringLiteral("metadata"), QStringLiteral("mpris:artUrl") })).value_or("");
}

} // namespace

TEST(SessionCoverArt, PlayerctlNamesAnExistingPictureForAFolderImageAndForATagPicture)
{
    ASSERT_TRUE(PlayerctlReady());

    const TempDir dir;
    const Player::Folders folders = Player::NewFolders(dir);
    const std::string folderPicture = PictureBytes("JPG", Qt::yellow);
    const std::string tagPicture = PictureBytes("PNG", Qt::cyan);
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
    EXPECT_EQ(readFile(art), folderPicture) << art;
    EXPECT_EQ(Playerctl({ QStringLiteral("metadata"), QStringLiteral("xesam:url") }), FileUri(first));

    Playerctl({ QStringLiteral("next") });
    EXPECT_TRUE(waitFor([&] {
        art = ArtPath();
        return Playerctl({ QStringLiteral("metadata"), QStringLiteral("xesam:url") }) == FileUri(second)
            && !art.empty();
    })) << art;
    EXPECT_EQ(art.rfind(cache, 0), 0u) << art;
    EXPECT_EQ(readFile(art), tagPicture) << art;
    EXPECT_TRUE(player.endsOn(SIGTERM));
}
