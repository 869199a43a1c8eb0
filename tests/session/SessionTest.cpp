// The real program on a real desktop: an X server with a window manager, a
// notification area and a session bus. The end of the program in every state of
// its window, what the desktop sees of it (its title, where its dialogs open), a
// song opened with it, songs of other formats with "All Audio Formats", an album with
// a broken file that plays through, a library whose drive is absent at a start, and
// a song of a 65,535-song library found and played by typing a few letters.
#include "DesktopSession.h"

#include "FileUri.h"
#include "PrivateProfile.h"
#include "RunTool.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QFile>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const kService = "org.mpris.MediaPlayer2.zkamp";

// A connection of the test's own to the session's bus.
class Bus {
public:
    Bus()
        : m_name(QStringLiteral("zk-session-test-%1").arg(++s_count))
        , m_bus(QDBusConnection::connectToBus(QString::fromStdString(DesktopSession::get().busAddress()), m_name))
    { }
    ~Bus() { QDBusConnection::disconnectFromBus(m_name); }
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    // The pid of the program that holds the player's name, 0 when none does.
    uint owner() const
    {
        const auto reply = m_bus.interface()->servicePid(QString::fromLatin1(kService));
        return reply.isValid() ? reply.value() : 0;
    }
    QVariant property(const char* name) const
    {
        const QDBusMessage reply = m_bus.call(
            QDBusMessage::createMethodCall(QString::fromLatin1(kService), QStringLiteral("/org/mpris/MediaPlayer2"),
                QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"))
                << QStringLiteral("org.mpris.MediaPlayer2.Player") << QString::fromLatin1(name),
            QDBus::Block, 5000);
        return reply.type() == QDBusMessage::ReplyMessage ? reply.arguments().value(0).value<QDBusVariant>().variant()
                                                          : QVariant();
    }
    std::string status() const { return property("PlaybackStatus").toString().toStdString(); }
    std::string url() const
    {
        const QVariantMap metadata = qdbus_cast<QVariantMap>(property("Metadata").value<QDBusArgument>());
        return metadata.value(QStringLiteral("xesam:url")).toString().toStdString();
    }
    void openUri(const std::string& uri) const
    {
        m_bus.call(
            QDBusMessage::createMethodCall(QString::fromLatin1(kService), QStringLiteral("/org/mpris/MediaPlayer2"),
                QStringLiteral("org.mpris.MediaPlayer2.Player"), QStringLiteral("OpenUri"))
                << QString::fromStdString(uri),
            QDBus::NoBlock);
    }

private:
    static inline int s_count = 0;
    QString m_name;
    QDBusConnection m_bus;
};

class Session : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(DesktopSession::get().ready()) << DesktopSession::get().failure(); }
};

std::vector<std::string> SavedList(const std::string& file)
{
    const TPrivateProfile saved(file);
    std::vector<std::string> files;
    for (int i = 1;; ++i) {
        const std::string path = saved.ReadString("ZK AMP SongFileList", "File" + std::to_string(i), "");
        if (path.empty())
            return files;
        files.push_back(path);
    }
}

// A state of the window, how the program gets there and how the test sees that it
// is there.
struct WindowState {
    const char* name;
    std::vector<std::string> settings; // extra lines for [ZK AMP Options] / [ZK AMP Window]
    std::vector<std::pair<QString, QString>> env; // extra environment
    std::function<void(Player&, const Bus&, const TempDir&)> enter;
    std::function<bool(Player&)> there;
    bool startupFailed = false; // the start-up ended at the engine: nothing is saved
};

TEST_F(Session, ASignalEndsThePlayerInEveryStateOfItsWindowAndTheNextStartRuns)
{
    const auto shownAs = [](const char* title) {
        return [title](Player& p) { return !p.window(QString::fromLatin1(title)).empty(); };
    };
    const auto noKeys = [](Player&, const Bus&, const TempDir&) {};
    const auto key = [](const char* keys) {
        return [keys](Player& p, const Bus&, const TempDir&) {
            p.waitWindow(QStringLiteral("^ZK AMP"));
            p.keys(QString::fromLatin1(keys));
        };
    };
    const std::vector<WindowState> states = {
        { "shown", {}, {}, noKeys, shownAs("^ZK AMP") },
        { "minimised to the task bar", { "[ZK AMP Window]", "Boolean=1", "[ZK AMP Options]", "MinimizeToTray=0" }, {},
            noKeys,
            [](Player& p) {
                // Iconic: the window manager keeps it on the task bar, not shown.
                for (const std::string& id : p.windows(QStringLiteral("^ZK AMP"), false)) {
                    const std::string state = DesktopSession::get().x(
                        QStringLiteral("xprop"), { "-id", QString::fromStdString(id), "WM_STATE" });
                    if (state.find("Iconic") != std::string::npos)
                        return true;
                }
                return false;
            } },
        { "hidden in the notification area", { "[ZK AMP Window]", "Boolean=1" }, {}, noKeys,
            [](Player& p) {
                // The main window is gone from the screen; the icon stands in the
                // notification area, a window of the program's own inside it.
                const std::string tray
                    = DesktopSession::get().x(QStringLiteral("xdotool"), { "search", "--class", "trayer" });
                return p.windows(QStringLiteral("^ZK AMP")).empty() && !p.windows(QStringLiteral(".*")).empty()
                    && !tray.empty();
            } },
        { "compact", { "[ZK AMP Options]", "Compact=1" }, {}, noKeys, shownAs("^ZK AMP") },
        { "About open", {}, {}, key("F1"), shownAs("^About$") },
        { "the play list editor open", {}, {}, key("ctrl+e"), shownAs("^Edit$") },
        { "the Find box open", {}, {}, key("ctrl+f"), shownAs("^Find$") },
        { "the folder dialog open", {}, {}, key("F5"), shownAs("^Select folder") },
        { "an error box open", {}, {},
            [](Player& p, const Bus& bus, const TempDir& dir) {
                p.waitWindow(QStringLiteral("^ZK AMP"));
                waitFor([&] { return bus.owner() == p.pid(); });
                bus.openUri(FileUri(dir.mkdir("Empty")));
            },
            shownAs("^Error$") },
        // No audio system that can be used: the one failure the start-up reports.
        { "the start-up's error box open", {}, { { "SDL_AUDIODRIVER", "no-such-driver" } }, noKeys,
            shownAs("^Error$"), true },
        { "counting down to the next song", { "[ZK AMP Options]", "AutoPlay=1" }, {}, noKeys,
            [](Player&) {
                // The first song has played out: the second one is open and waits,
                // stopped, for the countdown to end.
                const Bus bus;
                return bus.url().find("/02.mp3") != std::string::npos && bus.status() == "Stopped";
            } },
    };
    for (int signal : { SIGTERM, SIGINT, SIGHUP }) {
        for (const WindowState& state : states) {
            SCOPED_TRACE(std::string(state.name) + ", " + strsignal(signal));
            const TempDir dir;
            const Player::Folders folders = Player::NewFolders(dir);
            const std::vector<std::string> songs = { dir.write("Music/A/01.mp3", fixture("tone44s_noinfo.mp3")),
                dir.write("Music/A/02.mp3", fixture("tone44s_noinfo.mp3")) };
            std::string text;
            for (const std::string& line : state.settings)
                text += crlf({ line });
            // Listed backwards: only a save puts them in play-list order.
            text += crlf({ "[ZK AMP SongFileList]", "File1=" + songs[1], "File2=" + songs[0] });
            const std::string settings = folders.windir + "/ZKApps.ini";
            dir.write("home/.config/ZKApps.ini", text);
            const Bus bus;
            {
                Player player(folders, {}, state.env);
                state.enter(player, bus, dir);
                ASSERT_TRUE(waitFor([&] { return state.there(player); })) << player.errors().toStdString();
                ASSERT_TRUE(player.endsOn(signal)) << "still running";
                EXPECT_EQ(player.exitCode(), 0);
            }
            if (state.startupFailed) {
                // The start-up read nothing, so the close wrote nothing.
                std::ifstream in(settings, std::ios::binary);
                std::ostringstream now;
                now << in.rdbuf();
                EXPECT_EQ(now.str(), text);
            } else {
                EXPECT_EQ(SavedList(settings), songs);
            }
            // The next start runs: it takes the player's name on the bus itself
            // instead of handing over to a copy that never ended.
            Player next(folders);
            EXPECT_TRUE(waitFor([&] { return bus.owner() == next.pid(); })) << next.errors().toStdString();
            EXPECT_TRUE(next.running());
            EXPECT_TRUE(next.endsOn(SIGTERM));
        }
    }
}

TEST_F(Session, TheDesktopSeesTheCaptionAsItIsAndTheFolderDialogOpensOverThePlayer)
{
    const TempDir dir;
    const Player::Folders folders = Player::NewFolders(dir);
    dir.write("home/.config/ZKApps.ini", crlf({ "[ZK AMP Window]", "Left=500", "Top=300" }));
    Player player(folders);
    const std::string main = player.waitWindow(QStringLiteral("^ZK AMP"));
    ASSERT_FALSE(main.empty());
    const DesktopSession& session = DesktopSession::get();
    // The title the task bar and the window manager show.
    EXPECT_EQ(session.x(QStringLiteral("xdotool"), { "getwindowname", QString::fromStdString(main) }), "ZK AMP 3.7");
    const std::string netName
        = session.x(QStringLiteral("xprop"), { "-id", QString::fromStdString(main), "_NET_WM_NAME" });
    EXPECT_EQ(netName, "_NET_WM_NAME(UTF8_STRING) = \"ZK AMP 3.7\"");

    const auto geometry = [&](const std::string& id) {
        return session.x(QStringLiteral("xdotool"), { "getwindowgeometry", QString::fromStdString(id) });
    };
    const auto centre = [&](const std::string& id) {
        // xdotool prints "Position: X,Y (screen: 0)" and "Geometry: WxH".
        const std::string out = geometry(id);
        int x = 0, y = 0, w = 0, h = 0;
        const std::size_t p = out.find("Position: ");
        const std::size_t g = out.find("Geometry: ");
        if (p != std::string::npos)
            std::sscanf(out.c_str() + p, "Position: %d,%d", &x, &y);
        if (g != std::string::npos)
            std::sscanf(out.c_str() + g, "Geometry: %dx%d", &w, &h);
        return std::make_pair(x + w / 2, y + h / 2);
    };
    player.keys(QStringLiteral("F5"));
    const std::string dialog = player.waitWindow(QStringLiteral("^Select folder"));
    ASSERT_FALSE(dialog.empty());
    // Over the player: the two centres meet, give or take the window frames. Looked
    // at until they do, since on a busy machine a window can be seen in the moment
    // between its mapping and its final place or size.
    const bool over = waitFor([&] {
        const auto dialog_centre = centre(dialog);
        const auto player_centre = centre(main);
        return std::abs(dialog_centre.first - player_centre.first) <= 40
            && std::abs(dialog_centre.second - player_centre.second) <= 40;
    });
    EXPECT_TRUE(over) << "the dialog: " << geometry(dialog) << "\nthe player: " << geometry(main);
    EXPECT_TRUE(player.endsOn(SIGTERM));
}

TEST_F(Session, ASongOpenedWithThePlayerPlays)
{
    const TempDir dir;
    const Player::Folders folders = Player::NewFolders(dir);
    dir.write("Music/A/01.mp3", fixture("tone44s_cbr128.mp3"));
    const std::string song = dir.write("Music/A/02.mp3", fixture("tone44s_cbr128.mp3"));
    const Bus bus;
    Player player(folders, { QString::fromStdString(song) });
    ASSERT_TRUE(waitFor([&] { return bus.owner() == player.pid(); })) << player.errors().toStdString();
    EXPECT_TRUE(waitFor([&] { return bus.url() == FileUri(song) && bus.status() == "Playing"; }))
        << bus.url() << " " << bus.status();
    EXPECT_TRUE(player.endsOn(SIGTERM));
}

// "Open with ZK AMP" in a file manager, on a song of the library the player holds: the
// running player plays it, and its library of several albums stays whole.
TEST_F(Session, OpenWithOnASongOfTheLibraryPlaysItAndKeepsTheLibrary)
{
    const TempDir dir;
    const Player::Folders folders = Player::NewFolders(dir);
    const std::vector<std::string> library = { dir.write("Music/A/01.mp3", fixture("tone44s_cbr128.mp3")),
        dir.write("Music/B/01.mp3", fixture("tone44s_noinfo.mp3")),
        dir.write("Music/B/02.mp3", fixture("tone44s_cbr128.mp3")),
        dir.write("Music/C/01.mp3", fixture("tone44s_noinfo.mp3")) };
    const std::string settings = folders.windir + "/ZKApps.ini";
    dir.write("home/.config/ZKApps.ini",
        crlf({ "[ZK AMP SongFileList]", "File1=" + library[0], "File2=" + library[1], "File3=" + library[2],
            "File4=" + library[3] }));
    const Bus bus;
    Player player(folders);
    ASSERT_TRUE(waitFor([&] { return bus.owner() == player.pid() && bus.url() == FileUri(library[0]); }))
        << player.errors().toStdString();
    EXPECT_NE(bus.status(), "Playing");

    Player opened(folders, { QString::fromStdString(library[2]) });
    EXPECT_TRUE(waitFor([&] { return !opened.running(); }));
    EXPECT_EQ(opened.exitCode(), 0) << opened.errors().toStdString();
    EXPECT_TRUE(waitFor([&] { return bus.url() == FileUri(library[2]) && bus.status() == "Playing"; }))
        << bus.url() << " " << bus.status();
    EXPECT_TRUE(player.endsOn(SIGTERM));
    EXPECT_EQ(SavedList(settings), library);
    const TPrivateProfile saved(settings);
    EXPECT_EQ(saved.ReadString("ZK AMP SongFileList", "PosAlbum", ""), "1");
    EXPECT_EQ(saved.ReadString("ZK AMP SongFileList", "PosSong", ""), "1");
}

// "All Audio Formats": a song of another format opened with the player loads its folder of
// mixed formats as one album and plays, with its own tags on the bus; Next Song plays the
// next format; About opens over it. With the option off, the FLAC song given plays all the
// same, with its folder of every format, and the option stays off.
TEST_F(Session, AllAudioFormatsPlaysTheFlacAndOpusSongsOfAFolderOfMixedFormats)
{
    ASSERT_TRUE(PlayerctlReady());
    const TempDir dir;
    const Player::Folders folders = Player::NewFolders(dir);
    const std::string mp3 = dir.write("Music/Mixed/01 Opening.mp3", fixture("tone44s_cbr128.mp3"));
    const std::string wav = dir.path() + "/tone.wav";
    ASSERT_EQ(runTool({ "sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "8", "sine", "440" }), 0);
    const std::string flac = dir.path() + "/Music/Mixed/02 Слово.flac";
    ASSERT_EQ(runTool({ "flac", "--silent", "-f", "-T", "TITLE=Слово о полку", "-T", "ARTIST=Ансамбль «Север»", "-o",
                  flac, wav }),
        0);
    const std::string opus = dir.path() + "/Music/Mixed/03 夜の歌.opus";
    ASSERT_EQ(runTool({ "opusenc", "--quiet", "--title", "夜の歌", "--artist", "東京カルテット", wav, opus }), 0);
    const std::string ogg = dir.path() + "/Music/Mixed/04 Été.ogg";
    ASSERT_EQ(runTool({ "oggenc", "--quiet", "-t", "Été indien", "-o", ogg, wav }), 0);
    dir.write("Music/Mixed/notes.txt", "not a song");
    const std::string settings = folders.windir + "/ZKApps.ini";
    const auto metadata = [](const char* key) {
        return Playerctl({ QStringLiteral("metadata"), QString::fromLatin1(key) });
    };

    {
        dir.write("home/.config/ZKApps.ini", crlf({ "[ZK AMP Options]", "AllFormats=1" }));
        const Bus bus;
        Player player(folders, { QString::fromStdString(flac) });
        ASSERT_TRUE(waitFor([&] { return bus.owner() == player.pid(); })) << player.errors().toStdString();
        EXPECT_TRUE(waitFor([&] { return bus.url() == FileUri(flac) && bus.status() == "Playing"; }))
            << bus.url() << " " << bus.status();
        EXPECT_EQ(metadata("xesam:title"), "Слово о полку");
        EXPECT_EQ(metadata("xesam:artist"), "Ансамбль «Север»");
        // It is heard: the position moves on.
        EXPECT_TRUE(waitFor([] { return std::atof(Playerctl({ QStringLiteral("position") }).c_str()) > 0.5; }));

        Playerctl({ QStringLiteral("next") });
        EXPECT_TRUE(waitFor([&] { return bus.url() == FileUri(opus) && bus.status() == "Playing"; }))
            << bus.url() << " " << bus.status();
        EXPECT_EQ(metadata("xesam:title"), "夜の歌");
        EXPECT_EQ(metadata("xesam:artist"), "東京カルテット");
        EXPECT_TRUE(waitFor([] { return std::atof(Playerctl({ QStringLiteral("position") }).c_str()) > 0.5; }));

        player.keys(QStringLiteral("F1"));
        EXPECT_FALSE(player.waitWindow(QStringLiteral("^About$")).empty());
        EXPECT_TRUE(player.endsOn(SIGTERM));
        EXPECT_EQ(SavedList(settings), (std::vector<std::string> { mp3, flac, opus, ogg }));
    }
    {
        dir.write("home/.config/ZKApps.ini", crlf({ "[ZK AMP Options]", "AutoPlay=0" }));
        const Bus bus;
        Player player(folders, { QString::fromStdString(flac) });
        ASSERT_TRUE(waitFor([&] { return bus.owner() == player.pid(); })) << player.errors().toStdString();
        EXPECT_TRUE(waitFor([&] { return bus.url() == FileUri(flac) && bus.status() == "Playing"; }))
            << bus.url() << " " << bus.status();
        EXPECT_TRUE(waitFor([] { return std::atof(Playerctl({ QStringLiteral("position") }).c_str()) > 0.5; }));
        EXPECT_TRUE(player.endsOn(SIGTERM));
        EXPECT_EQ(SavedList(settings), (std::vector<std::string> { mp3, flac, opus, ogg }));
        EXPECT_EQ(TPrivateProfile(settings).ReadString("ZK AMP Options", "AllFormats", "<none>"), "<none>");
    }
}

TEST_F(Session, AnAlbumWithABrokenFilePlaysThroughWithAutoPlay)
{
    const TempDir dir;
    const Player::Folders folders = Player::NewFolders(dir);
    const std::string first = dir.write("Music/A/01.mp3", fixture("tone44s_noinfo.mp3"));
    const std::string broken = dir.write("Music/A/02.mp3", std::string(4000, 'x'));
    const std::string last = dir.write("Music/A/03.mp3", fixture("tone44s_noinfo.mp3"));
    dir.write("home/.config/ZKApps.ini",
        crlf({ "[ZK AMP Options]", "AutoPlay=1", "[ZK AMP SongFileList]", "File1=" + first, "File2=" + broken,
            "File3=" + last }));
    const Bus bus;
    Player player(folders);
    ASSERT_TRUE(waitFor([&] { return bus.owner() == player.pid(); })) << player.errors().toStdString();
    // The first song plays, ends, the broken one is passed over after its
    // countdown, and the last one plays.
    EXPECT_TRUE(waitFor([&] { return bus.url() == FileUri(last) && bus.status() == "Playing"; }, 30000))
        << bus.url() << " " << bus.status();
    EXPECT_TRUE(player.endsOn(SIGTERM));
}

// A library on a drive that is not mounted at a start (its folder renamed away, the
// empty mount point left): the start says that the saved song does not exist, and
// the saved list stays whole through the run and its save; a start after that one
// finds it whole again. The drive mounted while the player runs, Play plays the
// saved song and Next Song the next one, and the list is saved whole.
TEST_F(Session, ALibraryWhoseDriveIsAbsentAtAStartComesBackWholeOnceItIsThere)
{
    const TempDir dir;
    const Player::Folders folders = Player::NewFolders(dir);
    const DesktopSession& session = DesktopSession::get();
    const std::string tone = fixture("tone44s_cbr128.mp3");
    // In play-list order.
    const std::vector<std::string> library = {
        dir.write("Drive/Music/Straße/03 Joga Bonito.mp3", tone),
        dir.write("Drive/Music/Björk/1997 - Homogenic/05 Jóga.mp3", tone),
        dir.write("Drive/Music/Björk/1997 - Homogenic/06 Unravel.mp3", tone),
        dir.write("Drive/Music/Кино/1988 - Группа крови/01 Группа крови.mp3", tone),
    };
    const std::string settings = folders.windir + "/ZKApps.ini";
    dir.write("home/.config/ZKApps.ini",
        crlf({ "[ZK AMP SongFileList]", "PosAlbum=1", "PosSong=1", "File1=" + library[0], "File2=" + library[1],
            "File3=" + library[2], "File4=" + library[3] }));
    ASSERT_EQ(::rename(dir.at("Drive").c_str(), dir.at("Drive away").c_str()), 0);
    dir.mkdir("Drive");

    // Starts the player without the drive and answers the box that says the saved
    // song is missing.
    const auto startWithoutTheDrive = [&](const Bus& bus) {
        auto player = std::make_unique<Player>(folders);
        const std::string box = player->waitWindow(QStringLiteral("^Error$"));
        EXPECT_FALSE(box.empty()) << "no box said that the saved song is missing";
        if (!box.empty()) {
            session.x(QStringLiteral("xdotool"), { "windowactivate", "--sync", QString::fromStdString(box) });
            session.x(QStringLiteral("xdotool"), { "key", "--clearmodifiers", "Return" });
        }
        EXPECT_TRUE(waitFor([&] { return bus.owner() == player->pid(); })) << player->errors().toStdString();
        return player;
    };

    {
        const Bus bus;
        const auto player = startWithoutTheDrive(bus);
        EXPECT_NE(bus.status(), "Playing");
        EXPECT_TRUE(player->endsOn(SIGTERM));
        EXPECT_EQ(SavedList(settings), library);
    }
    {
        const Bus bus;
        const auto player = startWithoutTheDrive(bus);
        ASSERT_EQ(::rmdir(dir.at("Drive").c_str()), 0);
        ASSERT_EQ(::rename(dir.at("Drive away").c_str(), dir.at("Drive").c_str()), 0);
        // Play, as the user presses it: the saved song, missing at the start, plays.
        player->keys(QStringLiteral("F2"));
        EXPECT_TRUE(waitFor([&] { return bus.url() == FileUri(library[2]) && bus.status() == "Playing"; }))
            << bus.url() << " " << bus.status();
        player->keys(QStringLiteral("F9"));
        EXPECT_TRUE(waitFor([&] { return bus.url() == FileUri(library[3]) && bus.status() == "Playing"; }))
            << bus.url() << " " << bus.status();
        EXPECT_TRUE(player->windows(QStringLiteral("^Error$")).empty());
        EXPECT_TRUE(player->endsOn(SIGTERM));
        EXPECT_EQ(SavedList(settings), library);
    }
}

// An MPEG 1 Layer III file of silent frames at 48 kHz stereo, 32 kbit/s, 96 bytes
// a frame: all-zero side information and main data decode to silence.
std::string silentSong(int seconds)
{
    std::string frame(96, '\0');
    frame[0] = static_cast<char>(0xFF);
    frame[1] = static_cast<char>(0xFB);
    frame[2] = static_cast<char>(0x14);
    const int frames = seconds * 48000 / 1152;
    std::string file;
    file.reserve(frame.size() * static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i)
        file += frame;
    return file;
}

// A library of 65,535 songs in 5,000 album folders, every song one of a few long
// silent songs under another name (hard links, so that it is made in a moment):
// "Band NNNN - Record NNNN/NN_song.mp3", 13 or 14 songs a folder. Among them a
// song named "zephyr", a song named "velvet" and, last, an album "Velvet Rooms".
// It lies in a scratch folder of its own, in memory (/dev/shm) where the system
// has that, since a disk's file system can take many seconds to remove 70,000
// entries; else below the system's temp folder. Removed with the object.
class BigLibrary {
public:
    BigLibrary()
    {
        std::string base = std::filesystem::temp_directory_path().string();
        if (::access("/dev/shm", W_OK | X_OK) == 0)
            base = "/dev/shm";
        std::string tmpl = base + "/zkamp-test-XXXXXX";
        if (!::mkdtemp(tmpl.data()))
            return;
        m_scratch = tmpl;
        make();
    }
    ~BigLibrary()
    {
        std::error_code ec;
        if (!m_scratch.empty())
            std::filesystem::remove_all(m_scratch, ec);
    }
    BigLibrary(const BigLibrary&) = delete;
    BigLibrary& operator=(const BigLibrary&) = delete;

    std::string root;
    std::string first; // the play list's first song
    std::string zephyr; // "Band 3210 - Record 3210/07_zephyr.mp3"
    std::string velvetSong; // "Band 0042 - Record 0042/03_velvet.mp3", a song
    std::string velvetAlbum; // "Velvet Rooms/01_song.mp3", its album's first song
    std::size_t files = 0;

private:
    void make()
    {
        // Ten minutes: no song ends while the test looks at it. A few copies, as a
        // file system takes only so many links to one file (ext4: 65,000).
        const std::string bytes = silentSong(600);
        std::vector<std::string> copies;
        for (int i = 0; i < 4; ++i) {
            copies.push_back(m_scratch + "/song" + std::to_string(i) + ".mp3");
            std::ofstream out(copies.back(), std::ios::binary);
            if (!out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())))
                return;
        }
        root = m_scratch + "/Library";
        if (::mkdir(root.c_str(), 0755) != 0)
            return;
        constexpr int kFolders = 5000;
        constexpr int kFiles = 65535;
        for (int folder = 0; folder < kFolders; ++folder) {
            char name[64];
            if (folder == kFolders - 1)
                std::snprintf(name, sizeof name, "Velvet Rooms");
            else
                std::snprintf(name, sizeof name, "Band %04d - Record %04d", folder, folder);
            const std::string path = root + "/" + name;
            if (::mkdir(path.c_str(), 0755) != 0)
                return;
            const int songs = kFiles / kFolders + (folder < kFiles % kFolders ? 1 : 0);
            for (int k = 1; k <= songs; ++k) {
                const char* title = folder == 3210 && k == 7 ? "zephyr" : folder == 42 && k == 3 ? "velvet" : "song";
                char file[64];
                std::snprintf(file, sizeof file, "/%02d_%s.mp3", k, title);
                const std::string at = path + file;
                if (::link(copies[static_cast<std::size_t>(folder) % copies.size()].c_str(), at.c_str()) != 0)
                    return;
                ++files;
                if (folder == 0 && k == 1)
                    first = at;
                else if (folder == 3210 && k == 7)
                    zephyr = at;
                else if (folder == 42 && k == 3)
                    velvetSong = at;
                else if (folder == kFolders - 1 && k == 1)
                    velvetAlbum = at;
            }
        }
    }

    std::string m_scratch;
};

TEST_F(Session, CtrlFThreeLettersAndEnterPlayTheChosenSongOfA65535SongLibrary)
{
    const TempDir dir;
    const Player::Folders folders = Player::NewFolders(dir);
    QElapsedTimer made;
    made.start();
    const BigLibrary lib;
    ASSERT_EQ(lib.files, 65535u) << "the library could not be made";
    std::printf("the 65,535-song library made in %lld ms\n", static_cast<long long>(made.elapsed()));

    const Bus bus;
    const DesktopSession& session = DesktopSession::get();
    // The library loaded at start-up, as Load loads it: its first song open, stopped.
    Player player(folders, { QString::fromStdString(lib.root) });
    ASSERT_TRUE(waitFor([&] { return bus.owner() == player.pid(); }, 60000)) << player.errors().toStdString();
    ASSERT_TRUE(waitFor([&] { return bus.url() == FileUri(lib.first); }, 60000))
        << bus.url() << " " << player.errors().toStdString();
    EXPECT_EQ(bus.status(), "Stopped");

    // Ctrl+F on the window until the box shows: the window takes its commands' keys
    // once its rules have seen the new play list.
    const auto openFind = [&] {
        std::string box;
        waitFor(
            [&] {
                player.keys(QStringLiteral("ctrl+f"));
                box = player.waitWindow(QStringLiteral("^Find$"), 3000);
                return !box.empty();
            },
            30000);
        return box;
    };
    // Keys typed into the box, the box in front.
    const auto typeInto = [&](const std::string& box, const QStringList& keys) {
        session.x(QStringLiteral("xdotool"), { "windowactivate", "--sync", QString::fromStdString(box) });
        session.x(QStringLiteral("xdotool"), QStringList { "key", "--clearmodifiers" } + keys);
    };

    // Stopped: "zep" finds the one song "zephyr"; Shift+Enter picks it and plays it.
    std::string box = openFind();
    ASSERT_FALSE(box.empty()) << "Ctrl+F opened no Find box";
    typeInto(box, { "z", "e", "p", "shift+Return" });
    EXPECT_TRUE(waitFor([&] { return player.windows(QStringLiteral("^Find$")).empty(); })) << "the box stayed open";
    EXPECT_TRUE(waitFor([&] { return bus.url() == FileUri(lib.zephyr) && bus.status() == "Playing"; }))
        << bus.url() << " " << bus.status();

    // Playing: "vel" lists the album "Velvet Rooms" first, before the song "velvet"
    // that comes earlier in the play list; Enter picks the album, whose first song
    // opens and plays on, as a pick of the album in its list does.
    box = openFind();
    ASSERT_FALSE(box.empty()) << "Ctrl+F opened no Find box";
    typeInto(box, { "v", "e", "l", "Return" });
    EXPECT_TRUE(waitFor([&] { return player.windows(QStringLiteral("^Find$")).empty(); })) << "the box stayed open";
    EXPECT_TRUE(waitFor([&] { return bus.url() == FileUri(lib.velvetAlbum) && bus.status() == "Playing"; }))
        << bus.url() << " " << bus.status();

    // Down to the song, Enter: the song of the other album plays on.
    box = openFind();
    ASSERT_FALSE(box.empty()) << "Ctrl+F opened no Find box";
    typeInto(box, { "v", "e", "l", "Down", "Return" });
    EXPECT_TRUE(waitFor([&] { return bus.url() == FileUri(lib.velvetSong) && bus.status() == "Playing"; }))
        << bus.url() << " " << bus.status();

    // Escape: the box closes and the song plays on.
    box = openFind();
    ASSERT_FALSE(box.empty()) << "Ctrl+F opened no Find box";
    typeInto(box, { "z", "e", "p", "Escape" });
    EXPECT_TRUE(waitFor([&] { return player.windows(QStringLiteral("^Find$")).empty(); })) << "the box stayed open";
    EXPECT_EQ(bus.url(), FileUri(lib.velvetSong));
    EXPECT_EQ(bus.status(), "Playing");

    EXPECT_TRUE(player.endsOn(SIGTERM, 30000)) << "still running";
    EXPECT_EQ(player.exitCode(), 0);
}

} // namespace
