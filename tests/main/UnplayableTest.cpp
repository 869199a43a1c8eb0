// Songs that cannot play and a sound output that cannot start: the player never
// reads "playing" while nothing can be heard, and the end of a song moves past a
// broken file as if it had played out, so an album with one in it plays through.
#include "PlayerKit.h"

#include "Bass.h"
#include "BassDiagnostics.h"
#include "ModalHelper.h"
#include "ZKTrackBar.h"

#include <QAction>
#include <QLabel>
#include <SDL.h>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

// Bytes in which no MPEG frame can start (no byte is 0xFF, so there is no frame
// sync anywhere): what a file of random bytes named .mp3 is to the decoder.
std::string noAudio(std::size_t size)
{
    std::string bytes(size, '\0');
    std::uint32_t state = 12345;
    for (char& c : bytes) {
        state = state * 1664525u + 1013904223u;
        c = static_cast<char>((state >> 24) & 0x7F);
    }
    return bytes;
}

// Interrupts the blocking call of every other thread of this process once: a
// handler that does nothing, installed without SA_RESTART, makes a read or an open
// that waits return EINTR.
void InterruptOtherThreads()
{
    static const bool installed = [] {
        struct sigaction action { };
        action.sa_handler = [](int) {};
        sigemptyset(&action.sa_mask);
        return ::sigaction(SIGURG, &action, nullptr) == 0;
    }();
    if (!installed)
        return;
    const pid_t self = static_cast<pid_t>(::syscall(SYS_gettid));
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        const pid_t tid = static_cast<pid_t>(std::atoi(task.path().filename().c_str()));
        if (tid > 0 && tid != self)
            ::syscall(SYS_tgkill, ::getpid(), tid, SIGURG);
    }
}

// A FIFO put in a song's place. Should the player open it and wait on it (for a
// writer, or for data that never comes when it opened it for writing too), the
// guard's thread interrupts the wait after a generous deadline, so that the test
// fails instead of hanging.
class FifoInPlace {
public:
    explicit FifoInPlace(const std::string& path)
    {
        ::unlink(path.c_str());
        m_made = ::mkfifo(path.c_str(), 0600) == 0;
        m_thread = std::thread([this] {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (m_finished.wait_for(lock, std::chrono::seconds(20), [this] { return m_done; }))
                return;
            m_released = true;
            while (!m_done) {
                InterruptOtherThreads();
                m_finished.wait_for(lock, std::chrono::milliseconds(10));
            }
        });
    }
    ~FifoInPlace() { Finish(); }
    FifoInPlace(const FifoInPlace&) = delete;
    FifoInPlace& operator=(const FifoInPlace&) = delete;

    bool Made() const { return m_made; }
    // The step that must not wait is over. True when the guard had to interrupt a wait.
    bool Finish()
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
        }
        m_finished.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        return m_released;
    }

private:
    bool m_made = false;
    std::mutex m_mutex;
    std::condition_variable m_finished;
    bool m_done = false;
    bool m_released = false;
    std::thread m_thread;
};

class Unplayable : public PlayerTest {
protected:
    void setLoop(bool on)
    {
        if (form->ActLoop->isChecked() != on)
            form->ActLoopExecute();
    }
    // Plays the selected song from its last tenth, so that it ends soon.
    void playNearTheEnd()
    {
        run(form->ActPlay);
        ASSERT_EQ(form->Player.Playing(), 1);
        emit form->ZKTrackBar1->MouseDown(Qt::LeftButton, {}, {});
        form->ZKTrackBar1->SetPosition(length() - length() / 10);
        emit form->ZKTrackBar1->MouseUp(Qt::LeftButton, {}, {});
    }
    bool playing(int song) const
    {
        return selected() == std::make_pair(0, song) && form->Player.Playing() == 1 && form->Player.StreamOpen() && position() > 0;
    }
};

TEST_F(Unplayable, PlayOnASongThatDidNotOpenLeavesThePlayerStopped)
{
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        { "empty", "" },
        { "bytes with no frame in them", noAudio(20000) },
        { "only an ID3v1 tag", "TAG" + std::string(125, 'x') },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir music;
        music.write("Album/01.mp3", c.bytes);
        form->LoadFolder(music.at("Album"));
        ASSERT_EQ(form->PlayList.SongFileList.size(), 1u);
        EXPECT_FALSE(form->Player.StreamOpen());
        form->ActPlayUpdate();
        ASSERT_TRUE(form->ActPlay->isEnabled());

        run(form->ActPlay);
        EXPECT_EQ(form->Player.Playing(), 0);
        EXPECT_FALSE(form->Player.Paused());
        EXPECT_FALSE(form->TmrVU->isActive());
        form->ActPlayUpdate();
        EXPECT_FALSE(form->ActPause->isEnabled());
        EXPECT_EQ(form->txtElasped->text(), "00:00");
        EXPECT_EQ(form->txtDuration->text(), "00:00");
        EXPECT_EQ(form->windowTitle(), "ZK AMP 3.7");
    }
}

// How a song that is there but cannot play is put in place: its name below the
// scratch folder and what is done to it once the folder is loaded (a FIFO or a
// device is never found by a load: it takes a song's place afterwards).
struct UnplayableCase {
    const char* name;
    const char* file;
    std::string bytes;
    std::function<void(const std::string& path)> spoil;
};

TEST_F(Unplayable, PlaySaysInTheModeLabelThatTheFileCannotPlayUntilAnotherSongOpens)
{
    std::vector<UnplayableCase> cases = {
        { "empty", "02.mp3", "", nullptr },
        { "bytes with no frame in them", "02.mp3", noAudio(20000), nullptr },
        { "a FIFO named like an MPEG song", "02.mp3", "", nullptr },
        { "a FIFO named like a FLAC song", "02.flac", "", nullptr },
    };
    // Root reads any file: only another user meets one it may not read.
    if (geteuid() != 0)
        cases.push_back({ "a song that may not be read", "02.mp3", fixtureBytes("tone44s_cbr128.mp3"),
            [](const std::string& path) { ASSERT_EQ(::chmod(path.c_str(), 0), 0); } });
    if (!form->ActAllFormats->isChecked())
        form->ActAllFormatsExecute();
    int serial = 0;
    for (const UnplayableCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string album = "Music" + std::to_string(++serial) + "/A/";
        const std::string broken = dir.write(album + c.file, c.bytes);
        addFiles({ { album + "01.mp3", "tone44s_cbr128.mp3" } });
        load(album.substr(0, album.size() - 3));
        ASSERT_EQ(form->PlayList.SongFileList.size(), 2u);
        ASSERT_TRUE(form->Player.StreamOpen());
        if (c.spoil)
            c.spoil(broken);
        const bool fifo = std::string(c.name).find("FIFO") != std::string::npos;
        std::optional<FifoInPlace> placed;
        if (fifo) {
            placed.emplace(broken);
            ASSERT_TRUE(placed->Made());
        }

        const MessageBoxes boxes;
        // The open says nothing, and a FIFO is never waited on.
        form->edSongPicked(1);
        if (placed) {
            EXPECT_FALSE(placed->Finish()) << "the open waited on the FIFO";
        }
        EXPECT_FALSE(form->Player.StreamOpen());
        EXPECT_EQ(form->txtMode->text(), "");

        // Play says it, keeps the design's other texts, and leaves the player stopped
        // with Play enabled.
        run(form->ActPlay);
        EXPECT_EQ(form->Player.Playing(), 0);
        EXPECT_FALSE(form->TmrVU->isActive());
        EXPECT_EQ(form->txtMode->text(), "Cannot play this file.");
        EXPECT_EQ(form->txtElasped->text(), "00:00");
        EXPECT_EQ(form->txtDuration->text(), "00:00");
        EXPECT_EQ(form->windowTitle(), "ZK AMP 3.7");
        form->ActPlayUpdate();
        EXPECT_TRUE(form->ActPlay->isEnabled());
        EXPECT_FALSE(form->ActPause->isEnabled());
        // A caption tick and Stop leave it.
        form->TmrCaptionTimer();
        run(form->ActStop);
        EXPECT_EQ(form->txtMode->text(), "Cannot play this file.");
        EXPECT_TRUE(boxes.seen().empty()) << boxes.seen()[0].text.toStdString();

        // Another song opens: the label is empty again, and Play shows its mode.
        form->edSongPicked(0);
        ASSERT_TRUE(form->Player.StreamOpen());
        EXPECT_EQ(form->txtMode->text(), "");
        run(form->ActPlay);
        EXPECT_EQ(form->Player.Playing(), 1);
        EXPECT_EQ(form->txtMode->text(), "Joint Stereo");
        run(form->ActStop);
    }
}

TEST_F(Unplayable, AFifoInTheNextSongsPlaceHoldsNoThreadWithGapless)
{
    for (QAction* option : { form->ActGapless, form->ActAutoPlay, form->ActAllFormats })
        if (!option->isChecked())
            option->trigger();
    addFiles({ { "Music/A/01.mp3", "tone44s_cbr128.mp3" } });
    const std::string next = dir.write("Music/A/02.flac", "fLaC");
    load();
    ASSERT_TRUE(form->Player.StreamOpen());
    FifoInPlace fifo(next);
    ASSERT_TRUE(fifo.Made());
    // Play opens the next song ahead, on a worker thread whose end the program's end
    // waits for.
    run(form->ActPlay);
    ASSERT_EQ(form->Player.Playing(), 1);
    ASSERT_TRUE(form->Player.NextSongPending());
    EXPECT_TRUE(waitFor([&] { return !form->Player.NextSongPending(); }));
    EXPECT_FALSE(fifo.Finish()) << "the next song's open waited on the FIFO";
    EXPECT_EQ(form->Player.NextHandle(), 0u);
    EXPECT_EQ(form->Player.Playing(), 1);
}

// Where a label's text stands on the display panel.
QRect TextOnPanel(const QLabel* label)
{
    return label->fontMetrics()
        .boundingRect(label->contentsRect(), int(label->alignment()) | Qt::TextWordWrap, label->text())
        .translated(label->pos());
}

TEST_F(Unplayable, TheModeLabelShowsItsLongTextWholeBetweenTheTimesAndAboveTheOptions)
{
    addFiles({ { "Music/A/01.mp3", "tone44s_cbr128.mp3" } });
    dir.write("Music/A/02.mp3", "");
    load();
    form->edSongPicked(1);
    run(form->ActPlay);
    ASSERT_EQ(form->txtMode->text(), "Cannot play this file.");
    // Every line of the text lies inside the label: nothing of it is cut off.
    const QLabel* mode = form->txtMode;
    const QRect text = TextOnPanel(mode);
    EXPECT_TRUE(mode->geometry().contains(text))
        << text.width() << "x" << text.height() << " in " << mode->width() << "x" << mode->height();
    // On the panel, clear of the texts of the two times and of the option labels.
    EXPECT_TRUE(form->PnlDisplay->contentsRect().contains(mode->geometry()));
    for (const QLabel* other :
        { form->txtElasped, form->txtDuration, form->txtMute, form->txtLoop, form->txtShuffle, form->txtAutoPlay })
        EXPECT_FALSE(text.intersects(TextOnPanel(other))) << other->text().toStdString();
    // A short text is back on the label's own line.
    form->edSongPicked(0);
    run(form->ActPlay);
    EXPECT_EQ(mode->text(), "Joint Stereo");
    EXPECT_EQ(mode->geometry(), QRect(53, 8, 88, 13));
}

TEST_F(Unplayable, TheEndOfASongMovesPastABrokenFileInTheAlbum)
{
    // 01 and 03 play; 02 holds no audio.
    addFiles({ { "Music/A/01.mp3", "tone44s_noinfo.mp3" }, { "Music/A/03.mp3", "tone44s_noinfo.mp3" } });
    dir.write("Music/A/02.mp3", noAudio(20000));
    for (bool loop : { false, true }) {
        SCOPED_TRACE(loop ? "Loop on" : "Loop off");
        load();
        setLoop(loop);
        playNearTheEnd();
        // 01 ends, the countdown runs, 02 cannot play and counts as played out, and
        // after its countdown 03 plays.
        ASSERT_TRUE(waitFor([&] { return playing(2); })) << "selected " << selected().second;
        form->ActStopExecute();
    }
}

TEST_F(Unplayable, ABrokenLastSongEndsTheRunOrWrapsWithLoop)
{
    addFiles({ { "Music/A/01.mp3", "tone44s_noinfo.mp3" } });
    dir.write("Music/A/02.mp3", noAudio(20000));

    // Loop off: the broken song is the last of the last album, so the run stops
    // there, stopped, with nothing left over in the mode label.
    load();
    setLoop(false);
    playNearTheEnd();
    ASSERT_TRUE(waitFor([&] { return selected() == std::make_pair(0, 1); }));
    ASSERT_TRUE(waitFor([&] { return form->txtMode->text().isEmpty(); }));
    EXPECT_EQ(form->Player.Playing(), 0);
    EXPECT_FALSE(form->Player.StreamOpen());

    // Loop on: past the broken song the album starts again.
    load();
    setLoop(true);
    std::vector<int> opened;
    auto open = form->PlayList.OpenSong;
    form->PlayList.OpenSong = [&, open] {
        opened.push_back(selected().second);
        open();
    };
    const std::uint32_t first = form->Player.StreamHandle();
    playNearTheEnd();
    EXPECT_TRUE(waitFor([&] { return form->Player.StreamHandle() != first && playing(0); }));
    EXPECT_EQ(opened, (std::vector<int> { 1, 0 }));
}

TEST_F(Unplayable, ALoopWithNothingPlayableLeftStopsInsteadOfCircling)
{
    const auto files = addFiles({ { "Music/A/01.mp3", "tone44s_noinfo.mp3" } });
    dir.write("Music/A/02.mp3", noAudio(20000));
    dir.write("Music/A/03.mp3", "");
    load();
    setLoop(true);
    playNearTheEnd();
    // The playing song's file is replaced by one that holds no audio; the open
    // stream still plays the old one to its end.
    const std::string replacement = dir.write("replacement", noAudio(5000));
    std::filesystem::rename(replacement, files[0]);
    // 02, 03 and 01 are each tried once; then the player stops.
    ASSERT_TRUE(waitFor([&] { return !form->Player.StreamOpen() && form->Player.Playing() == 0 && form->txtMode->text().isEmpty(); }));
    EXPECT_EQ(form->Player.Playing(), 0);
    // Still usable: a song that plays again can be played.
    dir.write("Music/A/01.mp3", fixtureBytes("tone44s_noinfo.mp3"));
    form->edSongPicked(1);
    form->edSongPicked(0);
    ASSERT_TRUE(form->Player.StreamOpen());
    run(form->ActPlay);
    EXPECT_TRUE(waitFor([&] { return playing(0); }));
}

// The disk driver writes what would be heard into a file; a path in a folder that
// does not exist makes the output refuse to open.
TEST(SoundOutput, PlayThatCannotOpenTheOutputSaysWhyAndLeavesThePlayerStopped)
{
    const SettingsFolder settings;
    const TempDir dir;
    const ScopedEnv driver("SDL_AUDIODRIVER", "disk");
    const ScopedEnv output("SDL_DISKAUDIOFILE", dir.at("out.raw"));
    dir.write("Music/A/01.mp3", fixtureBytes("tone44s_cbr128.mp3"));
    TFormMain form;
    form.show();
    ASSERT_TRUE(form.Player.EngineStarted()) << BASS_ErrorText();
    form.LoadFolder(dir.at("Music"));
    ASSERT_TRUE(form.Player.StreamOpen());

    {
        const ScopedEnv refused("SDL_DISKAUDIOFILE", dir.at("no such folder/out.raw"));
        const MessageBoxes boxes;
        form.ActPlayUpdate();
        form.ActPlay->trigger();
        ASSERT_EQ(boxes.seen().size(), 1u);
        EXPECT_EQ(boxes.seen()[0].title, "Error");
        EXPECT_EQ(boxes.seen()[0].icon, QMessageBox::Critical);
        const QStringList lines = boxes.seen()[0].text.split(QLatin1Char('\n'));
        ASSERT_EQ(lines.size(), 2) << boxes.seen()[0].text.toStdString();
        EXPECT_EQ(lines[0], "Cannot start the sound output.");
        EXPECT_FALSE(lines[1].trimmed().isEmpty());
        EXPECT_EQ(form.Player.Playing(), 0);
        EXPECT_FALSE(form.TmrVU->isActive());
        EXPECT_EQ(BASS_ChannelIsActive(form.Player.StreamHandle()), BASS_ACTIVE_STOPPED);
        form.ActPlayUpdate();
        EXPECT_TRUE(form.ActPlay->isEnabled());
        EXPECT_FALSE(form.ActPause->isEnabled());
    }
    // The output can open again: Play plays.
    form.ActPlayUpdate();
    form.ActPlay->trigger();
    EXPECT_EQ(form.Player.Playing(), 1);
    EXPECT_TRUE(waitFor([&] { return BASS_ChannelGetPosition(form.Player.StreamHandle()) > 0; }));
    form.close();
}

TEST(SoundOutput, ADeviceThatGoesAwayPausesTheSongWhereItWasAndPauseTakesItUp)
{
    const SettingsFolder settings;
    const TempDir dir;
    dir.write("Music/A/01.mp3", fixtureBytes("tone44s_cbr128.mp3"));
    TFormMain form;
    form.show();
    ASSERT_TRUE(form.Player.EngineStarted()) << BASS_ErrorText();
    form.LoadFolder(dir.at("Music"));
    form.ActPlayUpdate();
    form.ActPlay->trigger();
    const auto position = [&] { return BASS_ChannelGetPosition(form.Player.StreamHandle()); };
    ASSERT_TRUE(waitFor([&] { return position() > 0; }));

    // What SDL reports when the headset is unplugged.
    const std::uint32_t device = BassDiagnosticOpenDevice();
    ASSERT_NE(device, 0u);
    SDL_Event removed {};
    removed.type = SDL_AUDIODEVICEREMOVED;
    removed.adevice.which = device;
    ASSERT_EQ(SDL_PushEvent(&removed), 1) << SDL_GetError();

    // Paused within a caption tick or two, the place kept.
    ASSERT_TRUE(waitFor([&] { return form.Player.Paused(); }));
    EXPECT_EQ(form.Player.Playing(), 1);
    EXPECT_FALSE(form.TmrVU->isActive());
    const std::uint64_t held = position();
    EXPECT_GT(held, 0u);
    EXPECT_FALSE(waitFor([&] { return position() != held; }, 1200));
    form.ActPlayUpdate();
    ASSERT_TRUE(form.ActPause->isEnabled());

    // Pause takes it up again, on the default device, from where it stopped.
    form.ActPause->trigger();
    EXPECT_FALSE(form.Player.Paused());
    EXPECT_TRUE(form.TmrVU->isActive());
    EXPECT_TRUE(waitFor([&] { return position() > held; }));
    form.close();
}

} // namespace
