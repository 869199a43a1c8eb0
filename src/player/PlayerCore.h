#pragma once
// The player core: the one stream of the current song and everything that plays it.
// It owns the playback state (playing, paused, Mute's saved volume, the player's own
// volume, the open song and the next song queued for Gapless), the playback
// commands, the seek, the end of a song with its countdown and the gapless
// hand-over, and it tells what changed through its signals. The main window and the
// desktop's media interface are two views of it: they call its commands and follow
// its signals, and neither reads the other.
//
// The play list model (TPlayList) stays the window's; the core moves its selection
// for Next Song and the other moves, and opens the song the selection names through
// the model's OpenSong hook, which the window points at OpenSong.
//
// Threads: everything runs on the UI thread, the one that started the engine, except
// the opening of Gapless's next song: a worker thread opens and measures it (and reads
// its song information), since that reads the whole file, and hands the stream back to
// the UI thread through its event loop; the core queues it there. No command runs the
// event loop: a command's effects are whole when it returns, and signals are delivered
// directly, inside the command that caused them.
#include "PlayList.h"
#include "PlayRules.h"
#include "Shuffle.h"

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QTimer;

// The options the core follows; the window keeps them as its commands' checked
// states and hands them over whenever one changes.
struct TPlayerOptions {
    bool Loop = false;
    bool Shuffle = false;
    bool AutoPlay = false;
    bool Gapless = false;
};

class TPlayerCore : public QObject {
    Q_OBJECT
public:
    TPlayerCore(TPlayList& playList, QObject* parent = nullptr);
    // Gives the engine back when it still holds it.
    ~TPlayerCore() override;
    TPlayerCore(const TPlayerCore&) = delete;
    TPlayerCore& operator=(const TPlayerCore&) = delete;

    // The sound output could not be initialised at start-up, or cannot be started;
    // the audio system's reason follows on a second line.
    static constexpr const char* CannotInitText = "Cannot initialize the sound output.";
    static constexpr const char* CannotStartText = "Cannot start the sound output.";

    // ---- the engine ----------------------------------------------------------
    // Initialises and starts the engine. Throws std::runtime_error with
    // CannotInitText or CannotStartText, a carriage return and the audio system's
    // reason when it cannot (no audio system can be used at all); EngineStarted then
    // stays false. A sound server that is not up yet is no failure here: Play meets
    // it with CannotStartText and its reason, and every later Play tries again.
    void StartEngine();
    // The program ends: the countdown stops, the open song's place is kept for the
    // save that follows (PlaceToSave), and the engine is stopped and freed. From
    // then on no command plays or saves anything.
    void EndEngine();
    bool EngineStarted() const { return m_engineStarted; }
    bool Ended() const { return m_ended; }

    // ---- what the views read -------------------------------------------------
    // The stream of the current song. Not cleared when the song is closed, so it may
    // name a freed stream; the engine ignores calls on such a handle.
    std::uint32_t StreamHandle() const { return m_stream; }
    // The last open produced a stream; false after CloseSong.
    bool StreamOpen() const { return m_streamOpen; }
    // The file of the open stream; empty while none is open.
    const std::string& OpenFile() const { return m_openFile; }
    // 1 while a song plays or is paused, 0 when stopped.
    int Playing() const { return m_playing; }
    bool Paused() const { return m_paused; }
    // The Mute option: the player's, and the mute of its stream in the desktop's
    // mixer, which follows it and which it follows.
    bool Muted() const { return m_muted; }
    // The stream's volume when Mute was switched on; 100 when no stream was open.
    int SavedVolume() const { return m_savedVolume; }
    // The player's own volume, 0 to 100 per cent: the engine's output volume, heard
    // after the stream's volume, so Mute works on top of it. 100 at the start. It is
    // the percentage the desktop's mixer shows for the player's stream (its cubic
    // scale), and a change made in the mixer is the player's too (FollowMixer).
    int Volume() const { return m_volume; }
    // The position model: the open song's length in bytes, the position last shown
    // and the seek step (a tenth of the length).
    std::int64_t Length() const { return m_length; }
    std::int64_t ShownPosition() const { return m_shown; }
    std::int64_t SeekStep() const { return m_length / 10; }
    // The open song's place for a save with Resume Position: the engine's position,
    // or the one taken when the engine ended.
    std::int64_t PlaceToSave() const;
    // Seconds of playing time for a byte count of the current stream, rounded.
    std::int64_t StreamSeconds(std::int64_t bytes) const;
    // Microseconds for bytes of the current stream and back (the desktop's unit).
    std::int64_t Microseconds(std::int64_t bytes) const;
    std::int64_t BytesFor(std::int64_t microseconds) const;
    // Gapless: the album's next song, opened ahead and queued in the engine; 0 and
    // empty when there is none.
    std::uint32_t NextHandle() const { return m_next; }
    const std::string& NextFile() const { return m_nextFile; }
    // Gapless: the next song is being opened on a worker thread; its stream is queued
    // when it arrives, unless what plays has changed by then (it is freed then).
    bool NextSongPending() const { return m_pendingSerial != 0; }
    // Steps of the countdown left; 0 when none runs.
    int CountdownLeft() const { return m_countdownLeft; }
    // The playback rule over the core's state and the play list: which playback and
    // navigation commands may run now.
    TPlayEnabled Rules() const;

    // The options, handed over by the window; Mute is the core's own (SetMute).
    TPlayerOptions Options;
    // Length of one step of the countdown before the next song plays. Only tests
    // shorten it.
    int CountdownStepMs = 1000;
    // The draws of the shuffle picks.
    TShuffleRandom ShuffleRandom;
    // Reads the song information of a file about to be opened, and empties it when
    // the song closes; the window points them at the dialogs' song information
    // record.
    std::function<void(const std::string&)> LoadSongInfo;
    std::function<void()> ClearSongInfo;
    // Reads the song information of Gapless's next song on the worker thread that
    // opens it (so it must touch nothing but the file) and returns the call that
    // makes it the shown information, run on the UI thread when the song becomes
    // current. Unset: LoadSongInfo reads it then.
    std::function<std::function<void()>(const std::string&)> ReadSongInfo;
    // Saves the settings at each advance to the next song (the window gathers its
    // state for it and hands it to its writer thread). May throw: the error is the
    // caller's to show, and the advance ends there. A write that fails later ends
    // the advance through StopCountdown.
    std::function<void()> SaveSettings;

    // ---- commands ------------------------------------------------------------
    // Closes the current song and opens the one the two lists select: its song
    // information, then its stream. A song was playing or paused: the new one plays.
    // A missing file is reported (ErrorRaised); a stream that cannot be created is
    // not (Play reports it). Either way the player is left stopped with no song open.
    // Only a regular file is read: a FIFO or a device in a song's place is never
    // opened, so nothing waits for it.
    void OpenSong();
    // Frees the stream, empties the song information and sets the current album and
    // song to none, so that the next selection opens a song.
    void CloseSong();
    // Play, Pause, Stop, Rewind and Fast Forward as their commands run them. Play on
    // a song whose open found no file opens it first when the file is there now (a
    // drive mounted since), and says nothing more when it is still missing.
    void Play();
    void Pause();
    void Stop();
    void Rewind();
    void FastForward();
    // The position bar's thumb: held, the ticks show its place and do not look for
    // the end of the song. The release itself moves nothing: the window seeks
    // (SeekTo) to where the thumb was let go.
    void HoldThumb();
    void MoveThumb(std::int64_t place);
    void ReleaseThumb();
    bool ThumbHeld() const { return m_thumbHeld; }
    // Moves the open song to pos (bytes); the bar's release and the desktop seek so.
    void SeekTo(std::int64_t pos);
    // Mute on or off: the stream's volume is saved and set to 0, or put back; the
    // output's mute (the stream's in the desktop's mixer) follows.
    void SetMute(bool on);
    // Sets the player's own volume, clamped to 0..100 per cent, on the engine at once
    // (and at every start of the engine); VolumeChanged tells of a change.
    void SetVolume(int percent);
    // The mouse wheel's steps: each one moves the volume to the next multiple of
    // VolumeStep up (steps > 0) or down, within 0..100, from what the mixer shows.
    void StepVolume(int steps);
    // Takes up the volume and the mute that the desktop's mixer gave the player's
    // stream: VolumeChanged and MuteChanged tell of a change. Runs as the engine
    // reports the mixer's news, and before a step of the wheel.
    void FollowMixer();
    static constexpr int VolumeStep = 5;
    // The moves, as their commands run them; with Shuffle on, Next Song picks.
    void PrevAlbum();
    void PrevSong();
    void NextSong();
    void NextAlbum();
    // A pick in one of the lists.
    void PickAlbum(int index);
    void PickSong(int index);
    // Start-up with Resume Position: the open song moves to pos when it lies inside
    // it. True when it did.
    bool ResumeAt(std::int64_t pos);
    // The caption tick's part: takes the next song when the output has moved on to
    // it, queues it otherwise, notices a lost output device, shows the place and
    // notices the end of the song.
    void Tick();
    // The level tick's part: takes the next song at once when the output has moved on.
    void LevelTick();
    // Before a command that changes what plays or what is selected: a countdown in
    // progress ends at once and its song plays, so that the command comes after it.
    void SettleCountdown();
    // The save of the advance failed after its countdown began: the countdown ends
    // and the song it counted down to stays stopped at its start, as when the save
    // fails at once. Nothing happens when no countdown runs.
    void StopCountdown();
    // Before a command changes what plays: takes the next song off the queue, and
    // when the output had already moved on to it, makes it current first. True then.
    bool SettleNextSong();

signals:
    // A song was opened (its stream created) or made current by the hand-over.
    void SongOpened();
    // The song was closed: nothing is open.
    void SongClosed();
    // Playing or Paused changed.
    void StateChanged();
    // The selection of the lists changed by a move or a hand-over.
    void SelectionChanged();
    // The position the display shows, at each tick and after each seek.
    void PositionShown(std::int64_t position);
    // The position jumped other than by playing: a seek by the bar, Rewind, Fast
    // Forward, a restart by Play, a resume at start-up, a song taken over with its
    // position past 0.
    void PositionJumped(std::int64_t position);
    // Play started: the display shows the song's channel mode.
    void PlayStarted();
    // Play found that the last open met a file it could not make a stream of (empty,
    // no audio in it, unreadable, not a regular file): the display says so.
    void CannotPlay();
    // A step of the countdown: the number of dots to show (0: none).
    void CountdownShown(int dots);
    // A message for the user ("Error" box).
    void ErrorRaised(const QString& text);
    // The player's own volume changed, whoever changed it.
    void VolumeChanged(int percent);
    // The desktop's mixer switched the player's stream's mute: the Mute option
    // follows (the core has applied it already).
    void MuteChanged(bool on);

private:
    void AdvanceToNextSong();
    void ShowCountdown();
    void StopPlaying();
    void CountdownStep();
    void CheckEndOfSong();
    void ShowPlace(std::int64_t position);
    void SetState(int playing, bool paused);
    // Opens the selected song again, as the current song, when its file is there
    // now; its last open found none.
    void ReopenMissingSong();
    // The design's part of Mute: the stream's volume saved and set to 0, or put back.
    void MuteStreams(bool on);
    // The engine's news of the mixer, on the output's thread: handed to the core's.
    static void MixerNews(void* core);
    // Gapless.
    void QueueNextSong();
    bool NextSongStarted() const;
    void TakeNextSong();
    void DiscardNextSong();
    // The worker thread's open of the next song: started, abandoned (its result is
    // freed when it arrives), and its result on the UI thread.
    void StartNextOpen(const std::string& path);
    void CancelNextOpen();
    void NextSongOpened(std::uint64_t serial, std::uint32_t handle, std::function<void()> info);

    TPlayList& m_list;
    QTimer* m_countdown = nullptr;
    bool m_engineInitialized = false;
    bool m_engineStarted = false;
    bool m_ended = false;
    std::uint32_t m_stream = 0;
    bool m_streamOpen = false;
    // The last open found no file: Play looks for it again.
    bool m_missingAtOpen = false;
    // The last open found the song's file but made no stream of it.
    bool m_unplayable = false;
    std::string m_openFile;
    int m_playing = 0;
    bool m_paused = false;
    bool m_muted = false;
    int m_savedVolume = 100;
    int m_volume = 100;
    std::int64_t m_length = 0;
    std::int64_t m_shown = 0;
    bool m_thumbHeld = false;
    std::int64_t m_endingPlace = 0;
    int m_countdownLeft = 0;
    std::size_t m_advanceTries = 0;
    std::uint32_t m_next = 0;
    std::string m_nextFile;
    int m_nextSongIndex = -1;
    // Shows the next song's information when it becomes current; empty when it was
    // not read ahead.
    std::function<void()> m_nextInfo;
    // The stream whose next song could not be opened or queued: not tried again.
    std::uint32_t m_nextRefusedFor = 0;
    // The open under way on a worker thread: its serial (0: none), file, song index
    // and the stream it is to follow. Serials are never reused, so a result whose
    // serial is not the pending one is stale.
    std::uint64_t m_pendingSerial = 0;
    std::uint64_t m_lastSerial = 0;
    std::string m_pendingFile;
    int m_pendingSongIndex = -1;
    std::uint32_t m_pendingFor = 0;
    // Where the worker threads hand their results to; shared with them, so that a
    // thread that finishes after the core is gone finds it cleared.
    struct TNextOpener;
    std::shared_ptr<TNextOpener> m_opener;
};
