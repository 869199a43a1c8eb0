#pragma once
// The player on the desktop's session bus, as the standard media player interface
// (MPRIS 2) describes it: "org.mpris.MediaPlayer2.zkamp" at
// /org/mpris/MediaPlayer2, with the interfaces org.mpris.MediaPlayer2 (raise,
// quit, what the player is) and org.mpris.MediaPlayer2.Player (playback). Media
// keys, desktop widgets and tools such as playerctl control the player through it.
//
// It is a view of the player core, as the window is: it reads the core's state,
// runs the core's commands and follows its signals. What belongs to the window
// (raising it, Exit, a folder to load) it asks for through its own signals, which
// the program connects to the window.
//
// Commands
// --------
// A request from the bus runs the way a key runs its command: the playback rule
// (the core's) runs first, and the command runs only when that leaves it enabled.
// Requests are answered at once and run in order when the program next falls idle
// with no dialog or menu open, never in the middle of another command.
//
// Changes
// -------
// Whenever the program falls idle the service compares what the desktop sees
// (playback status, song, the Can... flags, volume) with what it told it last and
// sends org.freedesktop.DBus.Properties.PropertiesChanged for what differs, also
// while a dialog is open. The comparison reads a few flags and costs nothing worth
// a timer; the song's tags are read once per opened song. The song's picture is
// looked up off the UI thread (TCoverArtLookup) and joins the metadata when it
// arrives, which sends the metadata again. Every jump of the position
// that is not playback (a seek from the bus or the position bar, Rewind, Fast
// Forward, a restart, a resume at start-up, a song taken over past its start) goes
// out as Seeked.
//
// Positions and lengths on the bus are microseconds; the engine's byte counts are
// converted with the stream's own rate and frame size.
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusObjectPath>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>

class TCoverArtLookup;
class TPlayerCore;

inline constexpr const char* MprisServiceName = "org.mpris.MediaPlayer2.zkamp";
inline constexpr const char* MprisObjectPath = "/org/mpris/MediaPlayer2";
inline constexpr const char* MprisRootInterface = "org.mpris.MediaPlayer2";
inline constexpr const char* MprisPlayerInterface = "org.mpris.MediaPlayer2.Player";

class TMprisService : public QObject, protected QDBusContext {
    Q_OBJECT
public:
    // Serves player on connection once Register succeeds, with the open song's
    // picture from art (none without it). Both must outlive the service.
    TMprisService(TPlayerCore* player, const QDBusConnection& connection, const TCoverArtLookup* art = nullptr,
        QObject* parent = nullptr);
    // Gives the name and the object back.
    ~TMprisService() override;
    TMprisService(const TMprisService&) = delete;
    TMprisService& operator=(const TMprisService&) = delete;

    // Publishes the object and takes the service name. False, with nothing left
    // published, when there is no bus or another program holds the name; the
    // player then runs as it would without a desktop.
    bool Register();

    // ---- what the desktop reads ----------------------------------------------
    // "Playing", "Paused" or "Stopped", as the core's Playing and Paused say.
    QString PlaybackStatus() const;
    // The open song: mpris:trackid (a path of its own for each opened song),
    // mpris:length, xesam:url, xesam:title (the song's name when no tag has a
    // title), xesam:artist, xesam:album, xesam:trackNumber, and mpris:artUrl (a
    // file URI) once the song's picture has been found. With no song open,
    // only the track id /org/mpris/MediaPlayer2/TrackList/NoTrack.
    QVariantMap Metadata();
    // The position shown, in microseconds; 0 with no song open.
    qlonglong Position() const;
    // The player's own volume (the core's, per cent) as 0.0 to 1.0. Mute is the
    // window's command on top of it and does not show here.
    double Volume() const;
    bool CanGoNext() const;
    bool CanGoPrevious() const;
    // Play is enabled and the open song has a stream: a song whose file did not
    // open (missing, or nothing playable in it) cannot play.
    bool CanPlay() const;
    bool CanPause() const;
    bool CanSeek() const;

    // ---- what the desktop asks -----------------------------------------------
    // Each queues its command (see above).
    void Play();
    void Pause();
    void PlayPause();
    void Stop();
    void Next();
    void Previous();
    // Moves by offset microseconds from the shown position; before the start means
    // the start, past the end means the end, where the song ends as any song does.
    void Seek(qlonglong offset);
    // Moves to position microseconds of the song trackId names; ignored for another
    // song or a position outside it.
    void SetPosition(const QDBusObjectPath& trackId, qlonglong position);
    // Opens the folder or song a file URI names, as the command line does
    // (TFormMain::OpenPath). A URI that names no local path is refused: the call
    // from the bus gets an InvalidArgs error and nothing is queued.
    void OpenUri(const QString& uri);
    // Brings the window back from a minimise and to the front.
    void Raise();
    // Exit.
    void Quit();
    // Sets the player's own volume: below 0 counts as 0, above 1 as 1, and the
    // value is rounded to whole per cent, as the core keeps it. Not a number: ignored.
    void SetVolume(double volume);

    // Sends PropertiesChanged for what changed since the last call. Runs by itself
    // when the program falls idle.
    void NotifyChanges();

signals:
    // A jump of the position, in microseconds.
    void Seeked(qlonglong position);
    // What belongs to the window, asked for from the bus (the request's turn has
    // come: the program is idle and no dialog is open).
    void RaiseRequested();
    void QuitRequested();
    void OpenRequested(const std::string& path);
    // A command from the bus failed with an error the user must see.
    void Failed(const QString& message);

private:
    struct Seen {
        int Status = 0;
        std::uint64_t Track = 0;
        bool Next = false, Previous = false, Play = false, Pause = false, Seek = false;
        double Volume = 1.0;
        std::string Art;
    };
    Seen Current();
    // The song the core has open, the tags read when it changed.
    void FollowTrack();
    QString TrackId() const;
    void Request(std::function<void()> command);
    // Runs the queued commands when the program is idle at its top level, then
    // tells the desktop what changed.
    void RunQueued();

    TPlayerCore* m_player;
    const TCoverArtLookup* m_art;
    QDBusConnection m_connection;
    bool m_registered = false;
    bool m_running = false;
    std::deque<std::function<void()>> m_queue;
    // The stream the metadata was read for (0: none) and the number of the
    // opened song, which names its track id.
    std::uint32_t m_trackStream = 0;
    std::uint64_t m_trackSerial = 0;
    QVariantMap m_metadata;
    Seen m_told;
};

// org.mpris.MediaPlayer2: the player as a whole.
class TMprisRootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ CanQuit)
    Q_PROPERTY(bool CanRaise READ CanRaise)
    Q_PROPERTY(bool HasTrackList READ HasTrackList)
    Q_PROPERTY(QString Identity READ Identity)
    Q_PROPERTY(QString DesktopEntry READ DesktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ SupportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ SupportedMimeTypes)
public:
    explicit TMprisRootAdaptor(TMprisService* service);

    bool CanQuit() const { return true; }
    bool CanRaise() const { return true; }
    bool HasTrackList() const { return false; }
    QString Identity() const;
    QString DesktopEntry() const;
    QStringList SupportedUriSchemes() const;
    // Those of the desktop entry: folders and the songs of every format the player
    // plays.
    QStringList SupportedMimeTypes() const;

public slots:
    void Raise();
    void Quit();

private:
    TMprisService* m_service;
};

// org.mpris.MediaPlayer2.Player: playback.
class TMprisPlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ PlaybackStatus)
    Q_PROPERTY(double Rate READ Rate)
    Q_PROPERTY(QVariantMap Metadata READ Metadata)
    Q_PROPERTY(double Volume READ Volume WRITE SetVolume)
    Q_PROPERTY(qlonglong Position READ Position)
    Q_PROPERTY(double MinimumRate READ Rate)
    Q_PROPERTY(double MaximumRate READ Rate)
    Q_PROPERTY(bool CanGoNext READ CanGoNext)
    Q_PROPERTY(bool CanGoPrevious READ CanGoPrevious)
    Q_PROPERTY(bool CanPlay READ CanPlay)
    Q_PROPERTY(bool CanPause READ CanPause)
    Q_PROPERTY(bool CanSeek READ CanSeek)
    Q_PROPERTY(bool CanControl READ CanControl)
public:
    explicit TMprisPlayerAdaptor(TMprisService* service);

    QString PlaybackStatus() const;
    // The player plays at its own speed only.
    double Rate() const { return 1.0; }
    QVariantMap Metadata() const;
    double Volume() const;
    void SetVolume(double volume);
    qlonglong Position() const;
    bool CanGoNext() const;
    bool CanGoPrevious() const;
    // Play is enabled and the open song has a stream: a song whose file did not
    // open (missing, or nothing playable in it) cannot play.
    bool CanPlay() const;
    bool CanPause() const;
    bool CanSeek() const;
    bool CanControl() const { return true; }

public slots:
    void Next();
    void Previous();
    void Pause();
    void PlayPause();
    void Stop();
    void Play();
    void Seek(qlonglong Offset);
    void SetPosition(const QDBusObjectPath& TrackId, qlonglong Position);
    void OpenUri(const QString& Uri);

signals:
    void Seeked(qlonglong Position);

private:
    TMprisService* m_service;
};

// Hands path (a folder or song, absolute) to a player already running on the
// connection's bus, through its OpenUri. True when that player took it.
bool OpenInRunningPlayer(const QDBusConnection& connection, const std::string& path);
