// The song's picture as a desktop tool reads it: playerctl, on the suite's session
// bus, asks the real program for mpris:artUrl and gets a picture that exists, for a
// song whose folder has an image and for one whose only picture is in its tag.
#include "DesktopSession.h"

#include "FileUri.h"
#include "PictureBytes.h"
#include "TagBytes.h"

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
