#include "PlayerCore.h"

#include "Bass.h"
#include "NameText.h"
#include "PlayDisplay.h"
#include "PlayMoves.h"

#include <QTimer>
#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <thread>

namespace {

// What a song's path names: nothing (or a folder, which counts as missing), a regular
// file, or something else that is there (a FIFO, a device, a socket). Only a regular
// file is read: opening a FIFO would wait for a writer that may never come.
enum class SongFile { Missing, Regular, Other };

SongFile SongFileAt(const std::string& path)
{
    struct stat st { };
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return SongFile::Missing;
    return S_ISREG(st.st_mode) ? SongFile::Regular : SongFile::Other;
}

constexpr std::int64_t kMicrosecondsPerSecond = 1000000;

} // namespace

// Shared by the core and the worker threads that open next songs: a thread posts its
// result to the core while the core is there, and says when it has finished.
struct TPlayerCore::TNextOpener {
    std::mutex Mutex;
    std::condition_variable Finished;
    TPlayerCore* Core = nullptr; // null once the core is going
    int Running = 0;
};

TPlayerCore::TPlayerCore(TPlayList& playList, QObject* parent)
    : QObject(parent)
    , m_list(playList)
    , m_opener(std::make_shared<TNextOpener>())
{
    m_opener->Core = this;
    m_countdown = new QTimer(this);
    m_countdown->setSingleShot(true);
    connect(m_countdown, &QTimer::timeout, this, [this] { CountdownStep(); });
}

TPlayerCore::~TPlayerCore()
{
    {
        // No result is posted from here on. An open still under way uses the engine:
        // it ends before the engine is given back, and before the program's end takes
        // the engine down. Its stream, if any, goes with BASS_Free below.
        std::unique_lock<std::mutex> lock(m_opener->Mutex);
        m_opener->Core = nullptr;
        m_opener->Finished.wait(lock, [this] { return m_opener->Running == 0; });
    }
    // Given back also when the program ended without its close (a window destroyed
    // unclosed), so that a later one can start the engine again.
    if (m_engineInitialized) {
        BASS_Stop();
        BASS_Free();
    }
}

// ---- the engine ----------------------------------------------------------------

void TPlayerCore::StartEngine()
{
    // The audio system's own reason goes on a second line.
    if (BASS_Init(-1, 44100, 32, nullptr) == 0)
        throw std::runtime_error(std::string(CannotInitText) + '\r' + BASS_ErrorText());
    m_engineInitialized = true;
    // The engine starts at full volume; the player's own goes on from before.
    BASS_SetVolume(static_cast<float>(m_volume) / 100.0f);
    BASS_SetMute(m_muted ? 1 : 0);
    BASS_SetMixerProc(&TPlayerCore::MixerNews, this);
    m_engineStarted = BASS_Start() != 0;
    if (!m_engineStarted)
        throw std::runtime_error(std::string(CannotStartText) + '\r' + BASS_ErrorText());
}

void TPlayerCore::EndEngine()
{
    m_countdown->stop();
    m_countdownLeft = 0;
    // A next song still being opened is freed when it arrives.
    CancelNextOpen();
    // The save that follows comes after the engine is gone; the open song's place
    // is taken while the engine can still tell it.
    m_endingPlace = m_streamOpen ? static_cast<std::int64_t>(BASS_ChannelGetPosition(m_stream)) : 0;
    if (m_engineStarted) {
        BASS_Stop();
        BASS_Free();
        m_engineInitialized = false;
    }
    m_ended = true;
}

std::int64_t TPlayerCore::PlaceToSave() const
{
    return m_engineInitialized ? static_cast<std::int64_t>(BASS_ChannelGetPosition(m_stream)) : m_endingPlace;
}

std::int64_t TPlayerCore::StreamSeconds(std::int64_t bytes) const
{
    return RoundSeconds(BASS_ChannelBytes2Seconds(m_stream, static_cast<std::uint64_t>(bytes < 0 ? 0 : bytes)));
}

namespace {

// Bytes a second of the stream's PCM: its rate times its frame size.
std::int64_t BytesPerSecond(std::uint32_t stream)
{
    const double secondsPerByte = BASS_ChannelBytes2Seconds(stream, 1);
    return secondsPerByte > 0 ? std::llround(1.0 / secondsPerByte) : 0;
}

} // namespace

std::int64_t TPlayerCore::Microseconds(std::int64_t bytes) const
{
    const std::int64_t rate = BytesPerSecond(m_stream);
    if (rate <= 0 || bytes <= 0)
        return 0;
    // In two parts, so that no product can overflow.
    return bytes / rate * kMicrosecondsPerSecond + bytes % rate * kMicrosecondsPerSecond / rate;
}

std::int64_t TPlayerCore::BytesFor(std::int64_t microseconds) const
{
    const std::int64_t rate = BytesPerSecond(m_stream);
    if (rate <= 0 || microseconds <= 0)
        return 0;
    return microseconds / kMicrosecondsPerSecond * rate
        + microseconds % kMicrosecondsPerSecond * rate / kMicrosecondsPerSecond;
}

TPlayEnabled TPlayerCore::Rules() const
{
    TPlayState state;
    state.EngineStarted = m_engineStarted;
    state.FileCount = static_cast<std::int64_t>(m_list.SongFileList.size());
    state.Playing = m_playing;
    state.Loop = Options.Loop;
    state.Shuffle = Options.Shuffle;
    state.AlbumCount = m_list.AlbumList.Count();
    state.AlbumIndex = m_list.AlbumList.ItemIndex;
    state.SongCount = m_list.SongList.Count();
    state.SongIndex = m_list.SongList.ItemIndex;
    state.HistoryCount = static_cast<std::int64_t>(m_list.ShuffleHistory.Count());
    state.TrackPosition = m_shown;
    state.TrackMax = m_length;
    state.Muted = m_muted;
    return ActPlayRule(state);
}

void TPlayerCore::SetState(int playing, bool paused)
{
    m_playing = playing;
    m_paused = paused;
    emit StateChanged();
}

void TPlayerCore::ShowPlace(std::int64_t position)
{
    m_shown = position;
    emit PositionShown(position);
}

// ---- opening and closing -----------------------------------------------------

void TPlayerCore::OpenSong()
{
    // A paused song counts as playing: the new song plays.
    const bool wasPlaying = m_playing == 1;
    DiscardNextSong();
    StopPlaying();
    CloseSong();

    const long long index = m_list.SelectedFileIndex();
    const std::string path = index >= 0 ? m_list.SongFileList[static_cast<std::size_t>(index)] : std::string();
    const SongFile file = SongFileAt(path);
    if (file == SongFile::Regular) {
        if (LoadSongInfo)
            LoadSongInfo(path);
        m_stream = BASS_StreamCreateFile(false, path.c_str(), 0, 0, 0);
        m_streamOpen = m_stream != 0;
        if (m_streamOpen)
            m_openFile = path;
    } else if (file == SongFile::Missing && index >= 0) {
        m_missingAtOpen = true;
        emit ErrorRaised(QStringLiteral("\"%1\" doesn't exist.").arg(DecodeName(path)));
    }
    // There, but nothing the engine can play: empty, no audio in it, unreadable, or
    // not a regular file. The open says nothing; Play does.
    m_unplayable = file != SongFile::Missing && !m_streamOpen;
    if (!m_streamOpen)
        return;
    m_length = static_cast<std::int64_t>(BASS_StreamGetLength(m_stream));
    emit SongOpened();
    // Mute is on: the new song starts silent, as the option shows.
    if (m_muted)
        BASS_ChannelSetAttributes(m_stream, -1, 0, -1);
    if (wasPlaying)
        Play();
}

void TPlayerCore::CloseSong()
{
    DiscardNextSong();
    BASS_StreamFree(m_stream);
    m_streamOpen = false;
    m_missingAtOpen = false;
    m_unplayable = false;
    m_openFile.clear();
    m_shown = 0;
    if (ClearSongInfo)
        ClearSongInfo();
    m_list.CurrentAlbum = -1;
    m_list.CurrentSong = -1;
    emit SongClosed();
}

void TPlayerCore::ReopenMissingSong()
{
    // The file was missing at the open (its drive not mounted yet, say) and may be
    // there by now; still missing, it has been reported once already.
    const long long index = m_list.SelectedFileIndex();
    if (index < 0 || SongFileAt(m_list.SongFileList[static_cast<std::size_t>(index)]) == SongFile::Missing)
        return;
    const int album = m_list.AlbumList.ItemIndex;
    const int song = m_list.SongList.ItemIndex;
    OpenSong();
    // The open's CloseSong left no song current; the selected one is, as its pick
    // made it.
    m_list.CurrentAlbum = album;
    m_list.CurrentSong = song;
}

// ---- playback commands ---------------------------------------------------------

void TPlayerCore::Play()
{
    if (m_ended)
        return;
    SettleCountdown();
    if (m_playing != 0) {
        // Playing or paused: the song starts again from its beginning.
        StopPlaying();
        Play();
        if (m_playing != 0)
            emit PositionJumped(0);
        return;
    }
    if (!m_streamOpen && m_missingAtOpen)
        ReopenMissingSong();
    // A song whose stream did not open has nothing to play: the player stays
    // stopped. A missing file was reported by its open; a file that is there but
    // cannot play is reported now.
    if (!m_streamOpen) {
        if (m_unplayable)
            emit CannotPlay();
        return;
    }
    emit PlayStarted();
    if (BASS_StreamPlay(m_stream, 0, 0) == 0) {
        // The output device cannot be opened (busy, gone, the sound server down):
        // nothing would be heard and the position would never move.
        emit ErrorRaised(QString::fromLatin1(CannotStartText) + QLatin1Char('\r') + QString::fromLocal8Bit(BASS_ErrorText()));
        return;
    }
    SetState(1, false);
    QueueNextSong();
}

void TPlayerCore::Pause()
{
    SettleCountdown();
    SettleNextSong();
    if (m_paused) {
        // A device that cannot be opened again leaves the song paused where it was.
        if (BASS_ChannelResume(m_stream) == 0 && BASS_ChannelIsActive(m_stream) == BASS_ACTIVE_PAUSED) {
            emit ErrorRaised(
                QString::fromLatin1(CannotStartText) + QLatin1Char('\r') + QString::fromLocal8Bit(BASS_ErrorText()));
            return;
        }
        SetState(m_playing, false);
        QueueNextSong();
    } else {
        BASS_ChannelPause(m_stream);
        SetState(m_playing, true);
    }
}

void TPlayerCore::Stop()
{
    SettleCountdown();
    SettleNextSong();
    StopPlaying();
}

void TPlayerCore::StopPlaying()
{
    if (m_playing != 0) {
        BASS_ChannelStop(m_stream);
        BASS_ChannelSetPosition(m_stream, 0);
    }
    m_shown = 0;
    SetState(0, false);
}

// Rewind and Fast Forward step from the position last shown, at most one caption
// tick old.
void TPlayerCore::Rewind()
{
    SettleCountdown();
    SettleNextSong();
    SeekTo(std::max<std::int64_t>(0, m_shown - SeekStep()));
}

void TPlayerCore::FastForward()
{
    SettleCountdown();
    SettleNextSong();
    std::int64_t target = m_shown + SeekStep();
    // Just before the end rather than at it: the song ends a moment later through
    // the caption tick, like any song that plays out.
    if (target >= m_length)
        target = m_length - 16;
    SeekTo(std::max<std::int64_t>(0, target));
}

void TPlayerCore::SeekTo(std::int64_t pos)
{
    SettleCountdown();
    SettleNextSong();
    BASS_ChannelSetPosition(m_stream, static_cast<std::uint64_t>(pos < 0 ? 0 : pos));
    ShowPlace(pos);
    if (m_streamOpen)
        emit PositionJumped(pos);
}

void TPlayerCore::HoldThumb()
{
    m_thumbHeld = true;
}

void TPlayerCore::MoveThumb(std::int64_t place)
{
    if (m_thumbHeld)
        m_shown = place;
}

void TPlayerCore::ReleaseThumb()
{
    m_thumbHeld = false;
}

void TPlayerCore::SetMute(bool on)
{
    MuteStreams(on);
    if (m_engineInitialized)
        BASS_SetMute(on ? 1 : 0);
}

void TPlayerCore::MuteStreams(bool on)
{
    m_muted = on;
    if (on) {
        // With no stream open there is no volume to read; unmuting then gives full volume.
        int volume = 0;
        m_savedVolume = BASS_ChannelGetAttributes(m_stream, nullptr, &volume, nullptr) != 0 ? volume : 100;
        BASS_ChannelSetAttributes(m_stream, -1, 0, -1);
        BASS_ChannelSetAttributes(m_next, -1, 0, -1);
    } else {
        BASS_ChannelSetAttributes(m_stream, -1, m_savedVolume, -1);
        BASS_ChannelSetAttributes(m_next, -1, m_savedVolume, -1);
    }
}

void TPlayerCore::SetVolume(int percent)
{
    percent = std::clamp(percent, 0, 100);
    // The mixer may hold the stream above 100 %, which the player shows as 100: asked for
    // 100, the stream goes back to it.
    const bool engineElsewhere = m_engineInitialized && std::lround(BASS_GetVolume() * 100.0f) != percent;
    if (percent == m_volume && !engineElsewhere)
        return;
    const bool changed = percent != m_volume;
    m_volume = percent;
    if (m_engineInitialized)
        BASS_SetVolume(static_cast<float>(m_volume) / 100.0f);
    if (changed)
        emit VolumeChanged(m_volume);
}

void TPlayerCore::MixerNews(void* core)
{
    // The engine lets go of this before the core is gone (BASS_Free).
    auto* self = static_cast<TPlayerCore*>(core);
    QMetaObject::invokeMethod(self, [self] { self->FollowMixer(); }, Qt::QueuedConnection);
}

void TPlayerCore::FollowMixer()
{
    if (!m_engineInitialized)
        return;
    const float volume = BASS_GetVolume();
    const int percent = std::clamp(static_cast<int>(std::lround(volume * 100.0f)), 0, 100);
    if (volume >= 0.0f && percent != m_volume) {
        m_volume = percent;
        emit VolumeChanged(m_volume);
    }
    const bool muted = BASS_GetMute() != 0;
    if (muted != m_muted) {
        MuteStreams(muted);
        emit MuteChanged(muted);
    }
}

void TPlayerCore::StepVolume(int steps)
{
    if (steps == 0)
        return;
    // A step goes from what the mixer shows, also when its news is still on the way.
    FollowMixer();
    // From a volume between two steps (set by the desktop or the settings file) the
    // first step goes to the neighbouring multiple in its direction.
    const int below = m_volume - m_volume % VolumeStep;
    const int from = steps > 0 || below == m_volume ? below : below + VolumeStep;
    // Far beyond the range, the sum could overflow before the clamp.
    const int reach = 100 / VolumeStep + 1;
    SetVolume(from + std::clamp(steps, -reach, reach) * VolumeStep);
}

bool TPlayerCore::ResumeAt(std::int64_t pos)
{
    if (!m_streamOpen || pos < 0 || pos >= static_cast<std::int64_t>(BASS_StreamGetLength(m_stream)))
        return false;
    // As a seek with the position bar does, while the song is stopped.
    SeekTo(pos);
    return true;
}

// ---- moves -----------------------------------------------------------------------

void TPlayerCore::PrevAlbum()
{
    SettleCountdown();
    ::PrevAlbum(m_list, Options.Loop);
    emit SelectionChanged();
}

void TPlayerCore::PrevSong()
{
    SettleCountdown();
    ::PrevSong(m_list, Options.Loop);
    emit SelectionChanged();
}

void TPlayerCore::NextSong()
{
    SettleCountdown();
    if (Options.Shuffle) {
        ::PickShuffleSong(m_list, ShuffleRandom);
        // The picked song is current already: this opens nothing.
        m_list.edSongChange();
    } else {
        ::NextSong(m_list, Options.Loop);
    }
    emit SelectionChanged();
}

void TPlayerCore::NextAlbum()
{
    SettleCountdown();
    ::NextAlbum(m_list, Options.Loop);
    emit SelectionChanged();
}

void TPlayerCore::PickAlbum(int index)
{
    SettleCountdown();
    m_list.AlbumList.ItemIndex = index;
    m_list.edAlbumChange();
    emit SelectionChanged();
}

void TPlayerCore::PickSong(int index)
{
    SettleCountdown();
    m_list.SongList.ItemIndex = index;
    m_list.edSongChange();
    emit SelectionChanged();
}

// ---- the ticks and the end of a song -----------------------------------------------

void TPlayerCore::Tick()
{
    if (NextSongStarted())
        TakeNextSong();
    else
        QueueNextSong();

    // Asked at every tick, also with no song open: the engine closes an idle output
    // device and notices a lost one only inside its calls. The output device went
    // away while the song played (a headset unplugged): the engine paused it where
    // it was heard. The player shows it paused, and Pause or Play takes it up again
    // on the default device.
    const std::uint32_t active = BASS_ChannelIsActive(m_stream);
    if (m_streamOpen && m_playing == 1 && !m_paused && active == BASS_ACTIVE_PAUSED)
        SetState(1, true);

    if (m_streamOpen) {
        ShowPlace(m_thumbHeld ? m_shown : static_cast<std::int64_t>(BASS_ChannelGetPosition(m_stream)));
        if (!m_thumbHeld)
            CheckEndOfSong();
    }
}

void TPlayerCore::LevelTick()
{
    // The output has moved on to the queued song: the display follows at once.
    if (NextSongStarted())
        TakeNextSong();
}

void TPlayerCore::CheckEndOfSong()
{
    // Counting down to the next song, which is open and waits at its start.
    if (m_countdownLeft > 0)
        return;
    if (BASS_StreamGetLength(m_stream) != BASS_ChannelGetPosition(m_stream))
        return;
    // With a next song queued the output has moved on to it: it is current now.
    if (SettleNextSong())
        return;
    StopPlaying();
    m_advanceTries = 0;
    AdvanceToNextSong();
}

void TPlayerCore::AdvanceToNextSong()
{
    // Each song is tried at most once: a play list with nothing playable left in
    // reach stops instead of circling.
    if (m_ended || m_advanceTries >= m_list.SongFileList.size())
        return;
    ++m_advanceTries;
    // Next Song as the rules have it: with Loop off the last song of the last album
    // stays stopped at its start.
    if (!Rules().NextSong)
        return;
    NextSong();
    // Saved at every advance, so that a crash loses no more than the changes made
    // since this song began. A save that fails ends the advance here: its error goes
    // to the caller and the next song stays stopped (a write that fails on the
    // window's writer thread stops the countdown once it is reported).
    if (SaveSettings)
        SaveSettings();
    if (m_ended)
        return;
    m_countdownLeft = 3;
    ShowCountdown();
}

void TPlayerCore::ShowCountdown()
{
    emit CountdownShown(m_countdownLeft);
    m_countdown->start(CountdownStepMs);
}

void TPlayerCore::CountdownStep()
{
    if (m_countdownLeft <= 0 || m_ended)
        return;
    if (--m_countdownLeft > 0) {
        ShowCountdown();
        return;
    }
    if (m_streamOpen) {
        Play();
        return;
    }
    // A song that cannot play (garbage named .mp3, a file that holds no audio) is
    // passed over as if it had played out, so that an album with a broken file in
    // it plays through.
    emit CountdownShown(0);
    AdvanceToNextSong();
}

void TPlayerCore::StopCountdown()
{
    if (m_countdownLeft <= 0)
        return;
    m_countdown->stop();
    m_countdownLeft = 0;
    emit CountdownShown(0);
}

void TPlayerCore::SettleCountdown()
{
    // A command given during the countdown comes after it, as it would have when the
    // countdown held the window: the waiting song plays first.
    if (m_countdownLeft <= 0)
        return;
    m_countdown->stop();
    m_countdownLeft = 1;
    CountdownStep();
}

// ---- gapless -----------------------------------------------------------------------

void TPlayerCore::QueueNextSong()
{
    if (NextSongStarted())
        return; // the caller's tick takes it
    long long next = -1;
    if (Options.Gapless && Options.AutoPlay && !Options.Shuffle && m_streamOpen && m_playing == 1 && !m_paused) {
        // Only while the lists still select the open song (an open runs before the
        // lists record it as current).
        const long long selected = m_list.SelectedFileIndex();
        if (selected >= 0 && m_list.SongFileList[static_cast<std::size_t>(selected)] == m_openFile)
            next = NextSongInAlbum(m_list);
    }
    const std::string path = next >= 0 ? m_list.SongFileList[static_cast<std::size_t>(next)] : std::string();
    if (m_next != 0 && m_nextFile != path) {
        if (SettleNextSong())
            return;
        DiscardNextSong();
    }
    // An open under way for another song, or to follow a stream that no longer
    // plays, is let go: its stream is freed when it arrives.
    if (m_pendingSerial != 0 && (m_pendingFile != path || m_pendingFor != m_stream))
        CancelNextOpen();
    if (path.empty() || m_nextRefusedFor == m_stream)
        return;
    if (m_next == 0) {
        // Opening measures the whole file: a worker thread does it, and the stream is
        // queued when it arrives (NextSongOpened). Until then the song's end takes
        // the designed walk with its countdown.
        if (m_pendingSerial == 0)
            StartNextOpen(path);
        return;
    }
    if (BASS_ChannelGetNext(m_stream) == m_next)
        return;
    if (BASS_ChannelSetNext(m_stream, m_next) == 0) {
        // Another format, or the song has just played out: its end takes the
        // designed way.
        DiscardNextSong();
        m_nextRefusedFor = m_stream;
    }
}

bool TPlayerCore::NextSongStarted() const
{
    // The engine names the stream it plays; a position above 0 would say it one
    // output block late when the seam falls on a block's edge.
    return m_next != 0 && BASS_ChannelGetPlaying() == m_next;
}

void TPlayerCore::TakeNextSong()
{
    const std::uint32_t earlier = m_stream;
    m_stream = m_next;
    m_openFile = m_nextFile;
    const int song = m_nextSongIndex;
    const std::function<void()> info = std::move(m_nextInfo);
    m_next = 0;
    m_nextFile.clear();
    m_nextSongIndex = -1;
    m_nextInfo = nullptr;
    BASS_StreamFree(earlier);

    // The lists move on without opening the song again.
    m_list.SongList.ItemIndex = song;
    m_list.SkipOpen = true;
    m_list.edSongChange();
    emit SelectionChanged();
    // Read ahead with the stream, off the UI thread, where the window gave the means.
    if (info)
        info();
    else if (LoadSongInfo)
        LoadSongInfo(m_openFile);
    m_length = static_cast<std::int64_t>(BASS_StreamGetLength(m_stream));
    emit SongOpened();
    emit PlayStarted();
    const auto position = static_cast<std::int64_t>(BASS_ChannelGetPosition(m_stream));
    ShowPlace(position);
    if (position > 0)
        emit PositionJumped(position);

    QueueNextSong();
    // Saved at every advance, as the end of a song does. A save that fails shows its
    // error; the song plays on, since its sound has begun already.
    if (SaveSettings)
        SaveSettings();
}

bool TPlayerCore::SettleNextSong()
{
    if (m_next == 0)
        return false;
    BASS_ChannelSetNext(m_stream, 0);
    // From here on the output cannot move on by itself: it either has, or the next
    // song waits at its start.
    if (!NextSongStarted())
        return false;
    TakeNextSong();
    return true;
}

void TPlayerCore::DiscardNextSong()
{
    CancelNextOpen();
    if (m_next == 0)
        return;
    BASS_ChannelSetNext(m_stream, 0);
    BASS_StreamFree(m_next);
    m_next = 0;
    m_nextFile.clear();
    m_nextSongIndex = -1;
    m_nextInfo = nullptr;
}

void TPlayerCore::StartNextOpen(const std::string& path)
{
    const std::uint64_t serial = ++m_lastSerial;
    const std::shared_ptr<TNextOpener> opener = m_opener;
    {
        std::lock_guard<std::mutex> lock(opener->Mutex);
        ++opener->Running;
    }
    try {
        std::thread([opener, serial, path, read = ReadSongInfo] {
            std::function<void()> info;
            std::uint32_t handle = 0;
            try {
                // Anything but a regular file counts as a song that cannot be opened:
                // a FIFO would hold this thread, and the core's end with it.
                if (SongFileAt(path) == SongFile::Regular) {
                    if (read)
                        info = read(path);
                    handle = BASS_StreamCreateFile(false, path.c_str(), 0, 0, 0);
                }
            } catch (const std::exception&) {
                // Out of memory: the song counts as one that cannot be opened.
                info = nullptr;
            }
            std::lock_guard<std::mutex> lock(opener->Mutex);
            // The core's own thread takes the result from its event loop.
            if (TPlayerCore* core = opener->Core)
                QMetaObject::invokeMethod(
                    core, [core, serial, handle, info] { core->NextSongOpened(serial, handle, info); },
                    Qt::QueuedConnection);
            --opener->Running;
            opener->Finished.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: this stream's next song takes the designed walk.
        std::lock_guard<std::mutex> lock(opener->Mutex);
        --opener->Running;
        m_nextRefusedFor = m_stream;
        return;
    }
    m_pendingSerial = serial;
    m_pendingFile = path;
    m_pendingSongIndex = m_list.SongList.ItemIndex + 1;
    m_pendingFor = m_stream;
}

void TPlayerCore::CancelNextOpen()
{
    m_pendingSerial = 0;
    m_pendingFile.clear();
    m_pendingSongIndex = -1;
    m_pendingFor = 0;
}

void TPlayerCore::NextSongOpened(std::uint64_t serial, std::uint32_t handle, std::function<void()> info)
{
    // Opened for a song, an album, a selection or a stream that has changed since, or
    // after the engine ended: not wanted. The engine ignores a handle it no longer has.
    if (serial != m_pendingSerial || m_ended || m_pendingFor != m_stream) {
        BASS_StreamFree(handle);
        return;
    }
    const std::string path = m_pendingFile;
    const int song = m_pendingSongIndex;
    CancelNextOpen();
    if (handle == 0) {
        // Missing or unplayable: not tried again for this stream.
        m_nextRefusedFor = m_stream;
        return;
    }
    m_next = handle;
    m_nextFile = path;
    m_nextSongIndex = song;
    m_nextInfo = std::move(info);
    // Mute is on: the next song starts silent like the current one.
    if (m_muted)
        BASS_ChannelSetAttributes(m_next, -1, 0, -1);
    // Queued now, or discarded when the lists or the state no longer want it.
    QueueNextSong();
}
