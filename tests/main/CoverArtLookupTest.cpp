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
#include <filesystem>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

// True when stat succeeds on the path, so any stat failure, not only a missing file, reads as
// absent; the cleaning test uses it to tell which cache files survived.
bool Exists(const std::string& path)
{
    struct stat st { };
    return ::stat(path.c_str(), &st) == 0;
}

// Window fixture that adds one helper: it opens the About box and looks inside it while it is
// still on screen.
class CoverArtWindow : public PlayerTest {
protected:
    // Opens the About box as F1 does and hands it to inspect before closing it.
    void about(const std::function<void(TDlgAbout&)>& inspect)
    {
        // Set only when the modal caught is the About box; any other modal is still closed, and
        // the EXPECT below then fails.
        bool seen = false;
        ModalAnswer answer([&](QWidget* w) {
            if (auto* dialog = qobject_cast<TDlgAbout*>(w)) {
                seen = true;
                inspect(*dialog);
            }
            // Every modal is closed, whatever it is, so that run() returns instead of waiting on
            // the dialog.
            w->close();
        });
        // The ModalAnswer must exist before this call, because the About box is modal and run()
        // returns only once it has been closed.
        run(form->ActAbout);
        EXPECT_TRUE(answer.answered());
        EXPECT_TRUE(seen);
    }
};

} // namespace

TEST_F(CoverArtWindow, TheAboutBoxShowsTheOpenSongsPictureOnceFound)
{
    // Album A has a song and a picture beside it, while album B has only a song, so the first song
    // opened has art and the next has none.
    dir.write("Music/A/01.mp3", silentLayer3(200));
    const std::string front = dir.write("Music/A/front.jpg", PictureBytes("JPG", 40, 20));
    const std::string plain = dir.write("Music/B/01.mp3", silentLayer3(200));
    // Made before load() and given its own cache folder, so each song that load() and the later
    // moves open is looked up.
    const TCoverArtLookup art(&form->Player, dir.at("cache/zkamp/art"));
    load();
    // The lookup runs off the UI thread; waitFor keeps the event loop going until nothing is
    // pending.
    ASSERT_TRUE(waitFor([&] { return !art.Pending(); }));
    ASSERT_FALSE(art.Art().empty());
    // Compared with SamePicture, not byte for byte, so the check holds whatever form the cached
    // copy takes.
    EXPECT_TRUE(SamePicture(readFile(art.Art()), readFile(front)));
    // The song information record holds the same cached path that the About box reads.
    EXPECT_EQ(SongInfo.ArtFile, art.Art());
    about([](TDlgAbout& d) {
        ASSERT_NE(d.SongPicture, nullptr);
        EXPECT_TRUE(d.SongPicture->isVisible());
        // The 40 by 20 picture is shown at 64 by 32: its longer side goes to 64 and the 2:1 shape
        // is kept.
        EXPECT_EQ(d.SongPicture->pixmap().size(), QSize(64, 32));
    });

    // The next song has none: neither has the About box.
    form->Player.NextSong();
    ASSERT_EQ(form->Player.OpenFile(), plain);
    // The art is cleared as soon as the song changes, before the new lookup finishes, so the old
    // picture never stands for the new song.
    EXPECT_EQ(art.Art(), "");
    ASSERT_TRUE(waitFor([&] { return !art.Pending(); }));
    EXPECT_EQ(art.Art(), "");
    EXPECT_EQ(SongInfo.ArtFile, "");
    about([](TDlgAbout& d) {
        EXPECT_EQ(d.SongPicture, nullptr);
        // With no picture, the About box adds no picture label, and the tab holds only its 9
        // labels.
        EXPECT_EQ(d.TabSheet1->findChildren<QLabel*>().size(), 9);
    });

    // Closed: no song, no picture.
    dir.write("Music/B/cover.png", PictureBytes("PNG", 8, 8));
    // The wait below makes sure a picture has been found, so the close that follows has a picture
    // to clear.
    form->Player.PrevSong();
    ASSERT_TRUE(waitFor([&] { return !art.Pending() && !art.Art().empty(); }));
    form->Player.CloseSong();
    // Checked at once, without waitFor: closing the song clears the pending state and the art in
    // the same call.
    EXPECT_FALSE(art.Pending());
    EXPECT_EQ(art.Art(), "");
}

TEST_F(CoverArtWindow, ASongOpenBeforeTheLookupIsMadeIsLookedUpAtOnce)
{
    dir.write("Music/A/01.mp3", silentLayer3(200));
    // The mixed-case name Cover.Png is expected to be found like any other cover name.
    dir.write("Music/A/Cover.Png", PictureBytes("PNG", 10, 10));
    load();
    ASSERT_TRUE(form->Player.StreamOpen());
    // A stream is already open, so the constructor starts a lookup straight away and is pending
    // the moment it returns.
    const TCoverArtLookup art(&form->Player, dir.at("cache"));
    EXPECT_TRUE(art.Pending());
    ASSERT_TRUE(waitFor([&] { return !art.Pending(); }));
    EXPECT_TRUE(SamePicture(readFile(art.Art()), readFile(dir.at("Music/A/Cover.Png"))));
    EXPECT_EQ(SongInfo.ArtFile, art.Art());
}

// What the About box shows of each album's song: the picture inside a FLAC, Ogg
// Vorbis or Opus song as an MP3's; none for a picture bomb; a large picture from its
// copy of at most 1,200 pixels a side. Nothing larger ever enters the cache.
TEST_F(CoverArtWindow, TheAboutBoxShowsPicturesInsideEveryFormatAndNoPictureBomb)
{
    // Each picture has its own solid colour, so the middle pixel of the cached copy tells which
    // picture was chosen.
    const std::string front = PictureBytes("PNG", 40, 20, Qt::red);
    const std::string jpeg = PictureBytes("JPG", 30, 60, Qt::blue);
    const std::string square = PictureBytes("PNG", 50, 50, Qt::yellow);
    const std::string large = PictureBytes("JPG", 3000, 2000, Qt::cyan);
    const std::string flac = dir.at("Music/A/01 Song.flac");
    const std::string ogg = dir.at("Music/B/01 Song.ogg");
    const std::string opus = dir.at("Music/C/01 Song.opus");
    dir.mkdir("Music/A");
    dir.mkdir("Music/B");
    dir.mkdir("Music/C");
    // The FLAC holds a type 4 picture first and a type 3 (front cover) picture second; the front
    // cover is expected, so type wins over order.
    ASSERT_TRUE(WriteSongWithPictures(flac, { { jpeg, 4, "image/jpeg" }, { front, 3 } }));
    ASSERT_TRUE(WriteSongWithPictures(ogg, { { jpeg, 3, "image/jpeg" } }));
    ASSERT_TRUE(WriteSongWithPictures(opus, { { square, 3 } }));
    const std::string bombed = dir.write("Music/D/01.mp3", silentLayer3(200));
    // The file claims 40000 by 40000 pixels; the lookup must give no art for it and add nothing to
    // the cache.
    dir.write("Music/D/folder.png", PngOfZeros(40000, 40000, 8, 6, 16));
    const std::string scaled = dir.write("Music/E/01.mp3", silentLayer3(200));
    dir.write("Music/E/cover.jpg", large);
    const std::string cache = dir.at("cache/zkamp/art");
    const TCoverArtLookup art(&form->Player, cache);
    // Turns on All Audio Formats, so load() takes in the FLAC, Ogg and Opus songs as well as the
    // MP3s.
    form->ActAllFormatsExecute();
    load();

    const struct {
        const char* name;
        std::string song;
        std::string picture; // empty: none
        QSize cached; // the cached picture's size
        QSize shown; // in the About box
    } steps[] = {
        { "a FLAC song's front cover", flac, front, QSize(40, 20), QSize(64, 32) },
        { "an Ogg Vorbis song's picture", ogg, jpeg, QSize(30, 60), QSize(32, 64) },
        { "an Opus song's picture", opus, square, QSize(50, 50), QSize(64, 64) },
        { "a picture bomb", bombed, "", QSize(), QSize() },
        { "a picture of 3000 x 2000 pixels", scaled, large, QSize(1200, 800), QSize(64, 42) },
    };
    for (std::size_t album = 0; album < std::size(steps); ++album) {
        const auto& step = steps[album];
        SCOPED_TRACE(step.name);
        // Album indices follow the play-list order A to E, which matches the order of the steps;
        // picking an album opens its first song.
        form->edAlbumPicked(static_cast<int>(album));
        ASSERT_EQ(form->Player.OpenFile(), step.song);
        ASSERT_TRUE(waitFor([&] { return !art.Pending(); }));
        EXPECT_EQ(SongInfo.ArtFile, art.Art());
        if (step.picture.empty()) {
            EXPECT_EQ(art.Art(), "");
            about([](TDlgAbout& d) { EXPECT_EQ(d.SongPicture, nullptr); });
            continue;
        }
        const QImage cached = DecodedPicture(readFile(art.Art()));
        EXPECT_EQ(cached.size(), step.cached);
        const QColor got = cached.pixelColor(cached.width() / 2, cached.height() / 2);
        const QColor wanted = DecodedPicture(step.picture).pixelColor(0, 0);
        // A tolerance of 8 per channel allows for lossy coding; the pictures are solid, so any one
        // pixel stands for the whole.
        EXPECT_NEAR(got.red(), wanted.red(), 8);
        EXPECT_NEAR(got.green(), wanted.green(), 8);
        EXPECT_NEAR(got.blue(), wanted.blue(), 8);
        about([&](TDlgAbout& d) {
            ASSERT_NE(d.SongPicture, nullptr);
            EXPECT_TRUE(d.SongPicture->isVisible());
            EXPECT_EQ(d.SongPicture->pixmap().size(), step.shown);
        });
    }
    std::error_code error;
    std::size_t files = 0;
    // The error_code overload leaves a missing cache folder as an empty loop, and the count check
    // then fails instead of a throw.
    for (const auto& entry : std::filesystem::directory_iterator(cache, error)) {
        ++files;
        const QImage image = DecodedPicture(readFile(entry.path()));
        EXPECT_FALSE(image.isNull()) << entry.path();
        // 3000 by 2000 becomes 1200 by 800: the longer side is cut to kPictureCachedSide and the
        // 3:2 shape is kept.
        EXPECT_LE(std::max(image.width(), image.height()), kPictureCachedSide) << entry.path();
    }
    // Four pictures were cached; the bomb added none.
    EXPECT_EQ(files, 4u);
}

TEST(CoverArtLookup, TheStartUpCleansTheCacheOfPicturesUnusedFor30Days)
{
    const TempDir dir;
    // The default cache folder is taken from XDG_CACHE_HOME, so here it lands inside the temporary
    // folder.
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
        // utimensat takes the access time first and the modification time second; both are set to
        // now minus the age.
        const struct timespec times[2] = { { now - f.age, 0 }, { now - f.age, 0 } };
        // Ages of 31 and 45 days are expected to be removed, and ages of 29 and 0 days kept.
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }

    TPlayList list;
    TPlayerCore player(list);
    // With no folder given, the lookup uses CoverArtCacheFolder(), which is the folder cleaned
    // here.
    const TCoverArtLookup art(&player);
    EXPECT_EQ(art.CacheFolder(), dir.at("zkamp/art"));
    // Cleaned on the worker thread, and told back through the event loop.
    EXPECT_FALSE(art.Cleaned());
    // Cleaned() turns true only after the event loop has handled the worker thread's report, so
    // the loop has to run.
    ASSERT_TRUE(waitFor([&] { return art.Cleaned(); }));
    for (const auto& f : files)
        EXPECT_EQ(Exists(dir.at("zkamp/art/" + f.name)), f.kept) << f.name;
}
