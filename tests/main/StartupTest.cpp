// The life of the program: the start-up that brings the saved state back in its
// order, the window's place on the screen, starting minimised, a start whose engine
// fails, the close by a signal of the desktop or the terminal, and the program-wide
// handler of errors that no command caught.
#include "PlayerKit.h"

#include "RXShell.h"

#include "Bass.h"
#include "ModalHelper.h"
#include "PrivateProfile.h"
#include "UDlgAbout.h"
#include "UZKApps.h"
#include "ZKApplication.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/types.h>

namespace {

using Picks = std::vector<std::pair<int, int>>;

class Startup : public StartupTest {
protected:
    // The library in play-list order: albums A and B of one song each and C of six.
    std::vector<std::string> files;

    void makeLibrary()
    {
        const char* const names[] = { "Music/A/01.mp3", "Music/B/01.mp3", "Music/C/01.mp3", "Music/C/02.mp3",
            "Music/C/03.mp3", "Music/C/04.mp3", "Music/C/05.mp3", "Music/C/06.mp3" };
        const std::string tone = fixtureBytes("tone44s_cbr128.mp3");
        for (const char* name : names)
            files.push_back(dir.write(name, tone));
    }
    // The library's section, the files listed backwards (no save does that), so that
    // only the start-up's rebuild puts them in order.
    std::string libraryLines(const std::string& posAlbum, const std::string& posSong) const
    {
        std::string text = crlf({ "[ZK AMP SongFileList]", "PosAlbum=" + posAlbum, "PosSong=" + posSong });
        for (std::size_t i = 0; i < files.size(); ++i)
            text += crlf({ "File" + std::to_string(i + 1) + "=" + files[files.size() - 1 - i] });
        return text;
    }
    std::int64_t position() const { return static_cast<std::int64_t>(BASS_ChannelGetPosition(form->Player.StreamHandle())); }
};

struct RestoreCase {
    const char* name;
    std::string posAlbum, posSong;
    bool autoPlay;
    int album, song; // selected and opened
};

TEST_F(Startup, TheSavedAlbumAndSongAreOpenedOnceAndPlayOnlyWithAutoPlay)
{
    makeLibrary();
    const RestoreCase cases[] = {
        { "the saved place", "2", "5", false, 2, 5 },
        { "the saved place with Auto Play", "2", "5", true, 2, 5 },
        { "an album beyond the list", "3", "0", false, 0, 0 },
        { "a song beyond its album", "1", "1", false, 0, 0 },
        { "no selection at the save", "-1", "-1", false, 0, 0 },
        { "words", "two", "five", false, 0, 0 },
    };
    for (const RestoreCase& c : cases) {
        SCOPED_TRACE(c.name);
        settings.write(crlf({ "[ZK AMP Options]", std::string("AutoPlay=") + (c.autoPlay ? "1" : "0") })
            + libraryLines(c.posAlbum, c.posSong));
        start();
        EXPECT_EQ(opened, (Picks { { c.album, c.song } }));
        EXPECT_EQ(selected(), std::make_pair(c.album, c.song));
        EXPECT_EQ(form->edAlbum->currentIndex(), c.album);
        EXPECT_EQ(form->edSong->currentIndex(), c.song);
        EXPECT_EQ(form->edAlbum->count(), 3);
        const std::size_t index
            = c.album == 2 ? 2 + static_cast<std::size_t>(c.song) : static_cast<std::size_t>(c.album);
        EXPECT_EQ(SongInfo.FileName, files[index]);
        ASSERT_TRUE(form->Player.StreamOpen());
        EXPECT_TRUE(form->ActPlay->isEnabled());
        if (c.autoPlay) {
            EXPECT_EQ(form->Player.Playing(), 1);
            EXPECT_TRUE(waitFor([&] { return position() > 0; }));
        } else {
            EXPECT_EQ(form->Player.Playing(), 0);
            EXPECT_EQ(position(), 0);
        }
    }
}

struct PlaceCase {
    const char* name;
    std::string left, top; // empty: not in the file
    // Where the window's outer top-left corner ends, from the screen's work area.
    std::function<QPoint(const QRect& area, const QSize& frame)> expected;
};

TEST_F(Startup, TheWindowGoesToItsSavedPlaceInsideTheScreen)
{
    const PlaceCase cases[] = {
        { "no place saved", "", "", [](const QRect&, const QSize&) { return QPoint(190, 103); } },
        { "a place on the screen", "300", "200", [](const QRect&, const QSize&) { return QPoint(300, 200); } },
        { "beyond the right and bottom edges", "5000", "4000",
            [](const QRect& area, const QSize& frame) {
                return QPoint(area.x() + area.width() - frame.width(), area.y() + area.height() - frame.height());
            } },
        { "before the left and top edges", "-500", "-40",
            [](const QRect& area, const QSize&) { return area.topLeft(); } },
    };
    for (const PlaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = crlf({ "[ZK AMP Window]" });
        if (!c.left.empty())
            text += crlf({ "Left=" + c.left, "Top=" + c.top });
        settings.write(text);
        start();
        const QRect frame = form->frameGeometry();
        const QRect area = form->screen()->availableGeometry();
        EXPECT_EQ(frame.topLeft(), c.expected(area, frame.size()));
        EXPECT_TRUE(area.contains(frame));
        EXPECT_EQ(form->size(), QSize(212, 212));
    }
}

TEST_F(Startup, ClosedMinimisedTheNextRunStartsMinimisedWhereItWas)
{
    start();
    form->showMinimized();
    EXPECT_TRUE(form->Minimised);
    form->close();
    EXPECT_EQ(settings.value("ZK AMP Window", "Boolean"), "1");

    // Minimised, the window is not fitted to the screen: it keeps its saved place.
    settings.write(crlf({ "[ZK AMP Window]", "Left=5000", "Top=4000", "Boolean=1" }));
    start();
    EXPECT_TRUE(form->Minimised);
    ASSERT_TRUE(waitFor([&] { return form->isMinimized(); }));
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->pos(), QPoint(5000, 4000));
    // Restored, it is no longer minimised, and the next save says so.
    form->showNormal();
    EXPECT_FALSE(form->Minimised);
    form->SaveSettings();
    EXPECT_EQ(settings.value("ZK AMP Window", "Boolean"), "0");
}

TEST_F(Startup, SavedCompactAndMinimisedTheWindowStartsCompactAndMinimised)
{
    settings.write(crlf({ "[ZK AMP Window]", "Boolean=1", "[ZK AMP Options]", "Compact=1" }));
    start();
    EXPECT_TRUE(form->ActCompact->isChecked());
    EXPECT_EQ(form->size(), QSize(212, 127));
    EXPECT_EQ(form->txtCopyright->y(), 102);
    EXPECT_TRUE(form->PnlTrackBar->isHidden());
    // Minimize to Tray is on by default; with no notification area here the
    // window goes to the task bar instead, minimised and not hidden.
    ASSERT_TRUE(waitFor([&] { return form->isMinimized(); }));
    EXPECT_TRUE(form->Minimised);
    EXPECT_FALSE(form->isHidden());
    EXPECT_FALSE(form->RxTrayIcon1->Active());
    form->ActRestoreExecute();
    EXPECT_FALSE(form->Minimised);
    // The height kept for the end of the compact layout is the design one.
    form->ActCompactExecute();
    EXPECT_EQ(form->size(), QSize(212, 212));
    EXPECT_EQ(form->txtCopyright->y(), 187);
}

TEST_F(Startup, AnEngineThatFailsToStartLeavesTheSettingsFileUntouched)
{
    makeLibrary();
    const std::string text = crlf({ "[ZK AMP Options]", "Loop=1", "InclSubFolders=0" }) + libraryLines("2", "1");
    settings.write(text);
    {
        // SDL offers no such audio driver, so the engine cannot start.
        const ScopedEnv driver("SDL_AUDIODRIVER", "no-such-driver");
        const MessageBoxes boxes;
        start();
        ASSERT_EQ(boxes.seen().size(), 1u);
        EXPECT_EQ(boxes.seen()[0].title, "Error");
        // The audio system's own reason, which names the driver, on a second line.
        const QStringList lines = boxes.seen()[0].text.split(QLatin1Char('\n'));
        ASSERT_EQ(lines.size(), 2) << boxes.seen()[0].text.toStdString();
        EXPECT_EQ(lines[0], "Cannot initialize the sound output.");
        EXPECT_TRUE(lines[1].contains("no-such-driver")) << lines[1].toStdString();
    }
    EXPECT_FALSE(form->Player.EngineStarted());
    EXPECT_FALSE(form->ActLoop->isChecked());
    EXPECT_TRUE(form->ActInclSubFolders->isChecked());
    EXPECT_TRUE(form->PlayList.SongFileList.empty());
    EXPECT_TRUE(opened.empty());
    form->close();
    EXPECT_EQ(settings.read(), text);
}

TEST(LastFolder, TheFolderDialogStartsInTheMusicFolderOrElseAtHome)
{
    for (bool music : { true, false }) {
        SCOPED_TRACE(music ? "with a music folder" : "without one");
        const TempDir home;
        const ScopedEnv setHome("HOME", home.path());
        if (music)
            home.mkdir("Music");
        const TFormMain form;
        EXPECT_EQ(form.LastFolder, home.path() + (music ? "/Music/" : "/"));
    }
}

struct FitCase {
    const char* name;
    QRect window, area, expected;
};

TEST(FitToScreen, MovesTheWindowInsideTheAreaAndShrinksItOnlyWhenLarger)
{
    const QRect screen(0, 0, 1024, 768);
    const QRect second(1024, 0, 1280, 994); // beside the first, a panel below
    const FitCase cases[] = {
        { "inside", { 190, 103, 212, 240 }, screen, { 190, 103, 212, 240 } },
        { "past the right edge", { 900, 103, 212, 240 }, screen, { 812, 103, 212, 240 } },
        { "past the bottom edge", { 190, 700, 212, 240 }, screen, { 190, 528, 212, 240 } },
        { "before the left and top edges", { -50, -10, 212, 240 }, screen, { 0, 0, 212, 240 } },
        { "larger than the area", { 300, 200, 1100, 900 }, screen, { 0, 0, 1024, 768 } },
        { "on a second screen, past its bottom", { 1500, 900, 212, 240 }, second, { 1500, 754, 212, 240 } },
        { "before a second screen's left edge", { 1000, 10, 212, 240 }, second, { 1024, 10, 212, 240 } },
    };
    for (const FitCase& c : cases)
        EXPECT_EQ(FitToScreen(c.window, c.area), c.expected) << c.name;
}

// True once the process has its own handler for the signal (its SigCgt mask).
bool catches(qint64 pid, int signal)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("SigCgt:", 0) == 0) {
            const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
            return (mask >> (signal - 1)) & 1;
        }
    }
    return false;
}

TEST(Shutdown, TermIntAndHupCloseTheProgramWhichSavesItsSettings)
{
    for (int signal : { SIGTERM, SIGINT, SIGHUP }) {
        SCOPED_TRACE(strsignal(signal));
        const TempDir windir;
        const TempDir music;
        const std::string first = music.write("A/1.mp3", fixtureBytes("tone44s_cbr128.mp3"));
        const std::string second = music.write("A/2.mp3", fixtureBytes("tone44s_noinfo.mp3"));
        windir.write("ZKApps.ini",
            crlf({ "[ZK AMP Options]", "Loop=1", "[ZK AMP SongFileList]", "PosSong=1", "File1=" + second,
                "File2=" + first }));

        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("windir", QString::fromStdString(windir.path()));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("SDL_AUDIODRIVER", "dummy");
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(QStringLiteral(ZKAMP_PROGRAM), {});
        ASSERT_TRUE(program.waitForStarted(30000));
        const qint64 pid = program.processId();
        ASSERT_TRUE(QTest::qWaitFor([&] { return catches(pid, signal); }, 60000));
        ASSERT_EQ(::kill(static_cast<pid_t>(pid), signal), 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return program.state() == QProcess::NotRunning; }, 60000));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);

        // Saved by the close: the options, the play list in play-list order and the
        // song that was selected.
        const TPrivateProfile saved(windir.at("ZKApps.ini"));
        EXPECT_EQ(saved.ReadString("ZK AMP Options", "Loop", "?"), "1");
        EXPECT_EQ(saved.ReadString("ZK AMP Options", "Compact", "?"), "0");
        EXPECT_EQ(saved.ReadString("ZK AMP Window", "Left", "?"), "190");
        EXPECT_EQ(saved.ReadString("ZK AMP SongFileList", "PosAlbum", "?"), "0");
        EXPECT_EQ(saved.ReadString("ZK AMP SongFileList", "PosSong", "?"), "1");
        EXPECT_EQ(saved.ReadString("ZK AMP SongFileList", "File1", "?"), first);
        EXPECT_EQ(saved.ReadString("ZK AMP SongFileList", "File2", "?"), second);
    }
}

// Throws from its event handler for every event of type User.
class Thrower : public QObject {
public:
    int handled = 0;
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::User)
            throw std::runtime_error("Something failed.\rSecond line");
        if (event->type() == QEvent::User + 1) {
            ++handled;
            return true;
        }
        return QObject::event(event);
    }
};

TEST(ApplicationEvents, AnErrorThatEscapesEveryHandlerIsShownAndTheProgramGoesOn)
{
    ASSERT_NE(qobject_cast<TZKApplication*>(QCoreApplication::instance()), nullptr);
    const SettingsFolder settings;
    Thrower thrower;
    const auto raise = [&] {
        const MessageBoxes boxes;
        QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
        EXPECT_TRUE(waitFor([&] { return !boxes.seen().empty(); }));
        return boxes.seen().empty() ? MessageBoxes::Seen {} : boxes.seen()[0];
    };

    // With no main window, a box of its own.
    MessageBoxes::Seen seen = raise();
    EXPECT_EQ(seen.title, "Error");
    EXPECT_EQ(seen.icon, QMessageBox::Critical);
    EXPECT_EQ(seen.text, "Something failed.\nSecond line");
    EXPECT_EQ(seen.parent, nullptr);

    // With the main window, its handler shows it.
    {
        const TFormMain form;
        seen = raise();
        EXPECT_EQ(seen.title, "Error");
        EXPECT_EQ(seen.text, "Something failed.\nSecond line");
        EXPECT_EQ(seen.parent, &form);
    }

    // The program went on: later events are delivered as ever.
    QCoreApplication::postEvent(&thrower, new QEvent(static_cast<QEvent::Type>(QEvent::User + 1)));
    EXPECT_TRUE(waitFor([&] { return thrower.handled == 1; }));
}

} // namespace
