// The end of the program: Exit, the shutdown signals and the session's request to
// quit end it from every state of the window, after one save, also when the window
// is hidden in the notification area or a dialog or message box is open, during the
// countdown and in the middle of an open. Each case runs the real event loop, wired
// as the program wires it, with real signals raised in this process.
#include "PlayerKit.h"

#include "Bass.h"
#include "ProgramEnd.h"
#include "ShutdownSignals.h"
#include "ZKTrackBar.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <csignal>
#include <cstring>
#include <functional>

namespace {

// Runs the application's event loop, as main does, until the program leaves it;
// false when it has not left it after a generous time (the fault: a process that
// never ends).
bool loopEnds()
{
    bool timedOut = false;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        timedOut = true;
        QCoreApplication::exit(1);
    });
    watchdog.start(60000);
    QApplication::exec();
    return !timedOut;
}

// Calls step from the event loop as soon as ready() holds.
void whenReady(std::function<bool()> ready, std::function<void()> step)
{
    auto* poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [poll, ready, step] {
        if (!ready())
            return;
        poll->stop();
        poll->deleteLater();
        step();
    });
    poll->start();
}

class ProgramEnd : public ::testing::Test {
public:
    SettingsFolder settings;
    TempDir dir;
    std::vector<std::string> files;
    std::unique_ptr<TFormMain> form;

    void SetUp() override
    {
        files = { dir.write("Music/A/01.mp3", fixtureBytes("tone44s_noinfo.mp3")),
            dir.write("Music/A/02.mp3", fixtureBytes("tone44s_cbr128.mp3")) };
        dir.mkdir("Empty");
        // Each case starts as a first run: no settings, no window before it (two
        // windows at once would be a second copy of the program).
        form.reset();
        settings.write("");
        form = std::make_unique<TFormMain>();
        form->Player.CountdownStepMs = 200;
        form->show();
        ASSERT_TRUE(form->Player.EngineStarted()) << BASS_ErrorText();
        form->LoadFolder(dir.at("Music"));
        // A change the close must save: Loop is on only from here.
        form->ActLoopExecute();
    }
    void TearDown() override { form.reset(); }

    void playNearTheEnd()
    {
        form->ActPlayUpdate();
        form->ActPlay->trigger();
        const auto length = static_cast<std::int64_t>(BASS_StreamGetLength(form->Player.StreamHandle()));
        emit form->ZKTrackBar1->MouseDown(Qt::LeftButton, {}, {});
        form->ZKTrackBar1->SetPosition(length - length / 20);
        emit form->ZKTrackBar1->MouseUp(Qt::LeftButton, {}, {});
    }
    void expectSaved()
    {
        EXPECT_EQ(settings.value("ZK AMP Options", "Loop"), "1");
        EXPECT_EQ(settings.value("ZK AMP SongFileList", "File1"), files[0]);
        EXPECT_EQ(settings.value("ZK AMP SongFileList", "File2"), files[1]);
        EXPECT_EQ(settings.value("ZK AMP SongFileList", "File3"), "<none>");
    }
};

TEST_F(ProgramEnd, ExitEndsTheProgramAlsoFromTheNotificationArea)
{
    for (bool hidden : { false, true }) {
        SCOPED_TRACE(hidden ? "hidden in the notification area" : "shown");
        if (hidden) {
            form->ActMinimizeExecute();
            form->hide();
        }
        QTimer::singleShot(0, form.get(), [this] { form->ActExit->trigger(); });
        ASSERT_TRUE(loopEnds());
        EXPECT_TRUE(form->Closed());
        expectSaved();
        SetUp();
    }
}

TEST_F(ProgramEnd, TheSessionsRequestToQuitClosesTheHiddenWindowAndSaves)
{
    TShutdownSignals shutdown;
    EndProgramOnRequest(shutdown, *form);
    form->ActMinimizeExecute();
    form->hide();
    // What Qt's session management does at the session's end.
    QTimer::singleShot(0, [] { QCoreApplication::quit(); });
    ASSERT_TRUE(loopEnds());
    EXPECT_TRUE(form->Closed());
    expectSaved();
}

struct EndCase {
    const char* name;
    // Puts the window into the state; may open a modal dialog (from the loop).
    std::function<void(ProgramEnd&, TFormMain&)> enter;
    // The state is there: the signal goes now.
    std::function<bool(TFormMain&)> ready;
};

bool modalOpen(TFormMain&)
{
    return QApplication::activeModalWidget() != nullptr;
}

bool always(TFormMain&)
{
    return true;
}

TEST_F(ProgramEnd, ASignalEndsTheProgramInEveryStateOfTheWindow)
{
    const std::vector<EndCase> cases = {
        { "shown", [](ProgramEnd&, TFormMain&) {}, always },
        { "minimised to the task bar", [](ProgramEnd&, TFormMain& f) { f.ActMinimizeExecute(); },
            [](TFormMain& f) { return f.isMinimized(); } },
        { "hidden in the notification area",
            [](ProgramEnd&, TFormMain& f) {
                f.ActMinimizeExecute();
                f.hide();
            },
            always },
        { "compact", [](ProgramEnd&, TFormMain& f) { f.ActCompactExecute(); }, always },
        { "About open", [](ProgramEnd&, TFormMain& f) { f.ActAboutExecute(); }, modalOpen },
        { "the play list editor open", [](ProgramEnd&, TFormMain& f) { f.ActEditPlayListExecute(); }, modalOpen },
        { "the folder dialog open", [](ProgramEnd&, TFormMain& f) { f.ActLoadExecute(); }, modalOpen },
        { "Clear List asking", [](ProgramEnd&, TFormMain& f) { f.ActClearListExecute(); }, modalOpen },
        { "an error box", [](ProgramEnd& t, TFormMain& f) { f.OpenPath(t.dir.at("Empty")); }, modalOpen },
        { "playing", [](ProgramEnd& t, TFormMain&) { t.playNearTheEnd(); },
            [](TFormMain& f) { return BASS_ChannelGetPosition(f.Player.StreamHandle()) > 0; } },
    };
    for (int signal : { SIGTERM, SIGINT, SIGHUP }) {
        for (const EndCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + strsignal(signal));
            TShutdownSignals shutdown;
            EndProgramOnRequest(shutdown, *form);
            shutdown.Watch();
            QTimer::singleShot(0, form.get(), [this, &c] { c.enter(*this, *form); });
            whenReady([this, &c] { return c.ready(*form); }, [signal] { ::raise(signal); });
            ASSERT_TRUE(loopEnds());
            EXPECT_TRUE(form->Closed());
            EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
            expectSaved();
            SetUp();
        }
    }
}

TEST_F(ProgramEnd, ASignalDuringTheCountdownEndsTheProgramAfterItsStep)
{
    TShutdownSignals shutdown;
    EndProgramOnRequest(shutdown, *form);
    shutdown.Watch();
    // The signal comes while the countdown shows its first dots; the countdown
    // blocks the loop, so the signal is taken up right after it.
    bool raised = false;
    // The countdown paints; a paint filter raises at once, inside the countdown.
    struct RaiseOnDots : QObject {
        bool* raised;
        QLabel* label;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint && !*raised && label->text() == "...") {
                *raised = true;
                ::raise(SIGTERM);
            }
            return false;
        }
    } filter;
    filter.raised = &raised;
    filter.label = form->txtMode;
    form->txtMode->installEventFilter(&filter);
    QTimer::singleShot(0, form.get(), [this] { playNearTheEnd(); });
    ASSERT_TRUE(loopEnds());
    EXPECT_TRUE(raised);
    EXPECT_TRUE(form->Closed());
    expectSaved();
    EXPECT_EQ(settings.value("ZK AMP SongFileList", "PosSong"), "1");
}

TEST_F(ProgramEnd, ASignalInTheMiddleOfAnOpenIsTakenUpAfterIt)
{
    TShutdownSignals shutdown;
    EndProgramOnRequest(shutdown, *form);
    shutdown.Watch();
    // The advance at the end of the first song opens the second; the signal arrives
    // just as that open starts. The open runs no event loop: the signal waits until
    // the advance's step is done (its own save included) and then ends the program.
    bool closedInside = false;
    auto open = form->PlayList.OpenSong;
    form->PlayList.OpenSong = [&, open] {
        ::raise(SIGTERM);
        open();
        closedInside = closedInside || form->Closed();
    };
    QTimer::singleShot(0, form.get(), [this] { playNearTheEnd(); });
    ASSERT_TRUE(loopEnds());
    EXPECT_FALSE(closedInside) << "the signal ran inside the open";
    ASSERT_TRUE(form->Closed());
    expectSaved();
    EXPECT_EQ(settings.value("ZK AMP SongFileList", "PosSong"), "1");
}

} // namespace
