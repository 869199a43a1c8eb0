// The open song's picture as the program looks it up: off the UI thread for each
// opened song (also one open before the lookup was made), kept in the song
// information record that the About box shows, and the start-up's cleaning of the
// cache of pictures.
#include "CoverArtLookup.h"

#include "CoverArt.h"
#include "ModalHelper.h"
#include "PictureBytes.h"
#include "PlayerKit.h"
#include "UDlgAbout.h"

#include <QAction>
#include <QLabel>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

bool Exists(const std::string& path)
{
    struct stat st { };
    return ::stat(path.c_str(), &st) == 0;
}

class CoverArtWindow : public PlayerTest {
protected:
    // Opens the About box as F1 does and hands it to inspect before closing it.
    void about(const std::function<void(TDlgAbout&)>& inspect)
    {
        bool seen = false;
        ModalAnswer answer([&](QWidget* w) {
            if (auto* dialog = qobject_cast<TDlgAbout*>(w)) {
                seen = true;
                inspect(*dialog);
            }
            w->close();
        });
        run(form->ActAbout);
        EXPECT_TRUE(answer.answered());
        EXPECT_TRUE(seen);
    }
};

} // namespace

TEST_F(CoverArtWindow, TheAboutBoxShowsTheOpenSongsPictureOnceFound)
{
    dir.write("Music/A/01.mp3", silentLayer3(200));
    const std::string front = dir.write("Music/A/front.jpg", PictureBytes("JPG", 40, 20));
    const std::string plain = dir.write("Music/B/01.mp3", silentLayer3(200));
    const TCoverArtLookup art(&form->Player, dir.at("cache/zkamp/art"));
    load();
    ASSERT_TRUE(waitFor([&] { return !art.Pending(); }));
    ASSERT_FALSE(art.Art().empty());
    EXPECT_EQ(readFile(art.Art()), readFile(front));
    EXPECT_EQ(SongInfo.ArtFile, art.Art());
    about([](TDlgAbout& d) {
        ASSERT_NE(d.SongPicture, nullptr);
        EXPECT_TRUE(d.SongPicture->isVisible());
        EXPECT_EQ(d.SongPicture->pixmap().size(), QSize(64, 32));
    });

    // The next song has none: neither has the About box.
    form->Player.NextSong();
    ASSERT_EQ(form->Player.OpenFile(), plain);
    EXPECT_EQ(art.Art(), "");
    ASSERT_TRUE(waitFor([&] { return !art.Pending(); }));
    EXPECT_EQ(art.Art(), "");
    EXPECT_EQ(SongInfo.ArtFile, "");
    about([](TDlgAbout& d) {
        EXPECT_EQ(d.SongPicture, nullptr);
        EXPECT_EQ(d.TabSheet1->findChildren<QLabel*>().size(), 9);
    });

    // Closed: no song, no picture.
    dir.write("Music/B/cover.png", PictureBytes("PNG", 8, 8));
    form->Player.PrevSong();
    ASSERT_TRUE(waitFor([&] { return !art.Pending() && !art.Art().empty(); }));
    form->Player.CloseSong();
    EXPECT_FALSE(art.Pending());
    EXPECT_EQ(art.Art(), "");
}

TEST_F(CoverArtWindow, ASongOpenBeforeTheLookupIsMadeIsLookedUpAtOnce)
{
    dir.write("Music/A/01.mp3", silentLayer3(200));
    dir.write("Music/A/Cover.Png", PictureBytes("PNG", 10, 10));
    load();
    ASSERT_TRUE(form->Player.StreamOpen());
    const TCoverArtLookup art(&form->Player, dir.at("cache"));
    EXPECT_TRUE(art.Pending());
    ASSERT_TRUE(waitFor([&] { return !art.Pending(); }));
    EXPECT_EQ(readFile(art.Art()), readFile(dir.at("Music/A/Cover.Png")));
    EXPECT_EQ(SongInfo.ArtFile, art.Art());
}

TEST(CoverArtLookup, TheStartUpCleansTheCacheOfPicturesUnusedFor30Days)
{
    const TempDir dir;
    const ScopedEnv cacheHome("XDG_CACHE_HOME", dir.path());
    ASSERT_EQ(CoverArtCacheFolder(), dir.at("zkamp/art"));
    const std::time_t now = std::time(nullptr);
    const struct {
        std::string name;
        std::time_t age;
        bool kept;
    } files[] = {
        { CoverArtCacheName("/music/a/cover.jpg", 1, 0, TPictureType::Jpeg), 31 * 24 * 3600, false },
        { CoverArtCacheName("/music/b/01.mp3", 1, 0, TPictureType::Png), 45 * 24 * 3600, false },
        { CoverArtCacheName("/music/c/cover.jpg", 1, 0, TPictureType::Jpeg), 29 * 24 * 3600, true },
        { CoverArtCacheName("/music/d/cover.png", 1, 0, TPictureType::Png), 0, true },
    };
    for (const auto& f : files) {
        const std::string path = dir.write("zkamp/art/" + f.name, "picture");
        const struct timespec times[2] = { { now - f.age, 0 }, { now - f.age, 0 } };
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }

    TPlayList list;
    TPlayerCore player(list);
    const TCoverArtLookup art(&player);
    EXPECT_EQ(art.CacheFolder(), dir.at("zkamp/art"));
    // Cleaned on the worker thread, and told back through the event loop.
    EXPECT_FALSE(art.Cleaned());
    ASSERT_TRUE(waitFor([&] { return art.Cleaned(); }));
    for (const auto& f : files)
        EXPECT_EQ(Exists(dir.at("zkamp/art/" + f.name)), f.kept) << f.name;
}
