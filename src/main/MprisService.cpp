#include "MprisService.h"

#include "Bass.h"
#include "CoverArtLookup.h"
#include "FileUri.h"
#include "NameText.h"
#include "PathRules.h"
#include "PlayerCore.h"
#include "TrackMetadata.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <exception>

#ifndef ZKAMP_MIME_TYPES
#error "ZKAMP_MIME_TYPES is set by the build from the list the desktop entry is made with"
#endif

namespace {

const char* const kNoTrack = "/org/mpris/MediaPlayer2/TrackList/NoTrack";

enum Status { kStopped, kPlaying, kPaused };

QString Utf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

// ---- the service -----------------------------------------------------------

TMprisService::TMprisService(
    TPlayerCore* player, const QDBusConnection& connection, const TCoverArtLookup* art, QObject* parent)
    : QObject(parent)
    , m_player(player)
    , m_art(art)
    , m_connection(connection)
{
    new TMprisRootAdaptor(this);
    new TMprisPlayerAdaptor(this);
    // Every jump of the position, whoever caused it, reaches the desktop.
    connect(m_player, &TPlayerCore::PositionJumped, this,
        [this](std::int64_t position) { emit Seeked(m_player->Microseconds(position)); });
}

TMprisService::~TMprisService()
{
    if (!m_registered)
        return;
    m_connection.unregisterService(QString::fromLatin1(MprisServiceName));
    m_connection.unregisterObject(QString::fromLatin1(MprisObjectPath));
}

bool TMprisService::Register()
{
    if (m_registered)
        return true;
    if (!m_connection.isConnected())
        return false;
    if (!m_connection.registerObject(QString::fromLatin1(MprisObjectPath), this, QDBusConnection::ExportAdaptors))
        return false;
    if (!m_connection.registerService(QString::fromLatin1(MprisServiceName))) {
        m_connection.unregisterObject(QString::fromLatin1(MprisObjectPath));
        return false;
    }
    m_registered = true;
    m_told = Current();
    // The idle moments of the program: where queued requests run and changes are told.
    connect(QAbstractEventDispatcher::instance(thread()), &QAbstractEventDispatcher::aboutToBlock, this,
        &TMprisService::RunQueued);
    return true;
}

QString TMprisService::PlaybackStatus() const
{
    if (m_player->Playing() == 0)
        return QStringLiteral("Stopped");
    return m_player->Paused() ? QStringLiteral("Paused") : QStringLiteral("Playing");
}

void TMprisService::FollowTrack()
{
    const std::uint32_t stream = m_player->StreamOpen() ? m_player->StreamHandle() : 0;
    if (stream == m_trackStream)
        return;
    // Handles are never reused, so a new handle is a newly opened song.
    m_trackStream = stream;
    ++m_trackSerial;
    m_metadata.clear();
    if (stream == 0)
        return;
    const std::string& path = m_player->OpenFile();
    const TTrackMetadata tags = ReadTrackMetadata(path);
    m_metadata.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(TrackId())));
    m_metadata.insert(QStringLiteral("mpris:length"), qlonglong(m_player->Microseconds(m_player->Length())));
    m_metadata.insert(QStringLiteral("xesam:url"), QString::fromLatin1(FileUri(path)));
    // The tags are UTF-8; the song's name is bytes of the file system, decoded as
    // the song list decodes it.
    m_metadata.insert(QStringLiteral("xesam:title"),
        !tags.Title.empty() ? Utf8(tags.Title) : DecodeName(SongDisplayName(FileNamePart(path))));
    if (!tags.Artists.empty()) {
        QStringList artists;
        for (const std::string& artist : tags.Artists)
            artists << Utf8(artist);
        m_metadata.insert(QStringLiteral("xesam:artist"), artists);
    }
    if (!tags.Album.empty())
        m_metadata.insert(QStringLiteral("xesam:album"), Utf8(tags.Album));
    if (tags.TrackNumber > 0)
        m_metadata.insert(QStringLiteral("xesam:trackNumber"), tags.TrackNumber);
}

QString TMprisService::TrackId() const
{
    if (m_trackStream == 0)
        return QString::fromLatin1(kNoTrack);
    return QStringLiteral("/org/zkamp/track/%1").arg(m_trackSerial);
}

QVariantMap TMprisService::Metadata()
{
    FollowTrack();
    if (m_trackStream == 0)
        return { { QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(TrackId())) } };
    // The lookup forgets a picture the moment its song closes or another opens, so
    // the picture it names is the open song's.
    if (m_art && !m_art->Art().empty()) {
        QVariantMap metadata = m_metadata;
        metadata.insert(QStringLiteral("mpris:artUrl"), QString::fromLatin1(FileUri(m_art->Art())));
        return metadata;
    }
    return m_metadata;
}

qlonglong TMprisService::Position() const
{
    if (!m_player->StreamOpen())
        return 0;
    const std::int64_t bytes = m_player->ThumbHeld()
        ? m_player->ShownPosition()
        : static_cast<std::int64_t>(BASS_ChannelGetPosition(m_player->StreamHandle()));
    return m_player->Microseconds(bytes);
}

double TMprisService::Volume() const
{
    return m_player->Volume() / 100.0;
}

bool TMprisService::CanGoNext() const
{
    return m_player->Rules().NextSong;
}

bool TMprisService::CanGoPrevious() const
{
    return m_player->Rules().PrevSong;
}

bool TMprisService::CanPlay() const
{
    // Play is enabled for any song of the list; only one that opened can play.
    return m_player->Rules().Play && m_player->StreamOpen();
}

bool TMprisService::CanPause() const
{
    return m_player->Rules().Pause;
}

bool TMprisService::CanSeek() const
{
    // The position bar is enabled with Play; it moves only a song that is open.
    return m_player->Rules().TrackBar && m_player->StreamOpen();
}

// ---- requests --------------------------------------------------------------

void TMprisService::Request(std::function<void()> command)
{
    m_queue.push_back(std::move(command));
}

void TMprisService::RunQueued()
{
    // The whole idle step is guarded: an error goes to the program's report, never
    // out of the event loop.
    try {
        // A dialog or a menu is up: the window takes no commands meanwhile, and the
        // command that showed it has not finished.
        if (!m_running && !m_queue.empty() && !QApplication::activeModalWidget() && !QApplication::activePopupWidget()) {
            m_running = true;
            while (!m_queue.empty()) {
                const std::function<void()> command = std::move(m_queue.front());
                m_queue.pop_front();
                try {
                    command();
                } catch (const std::exception& e) {
                    emit Failed(QString::fromLocal8Bit(e.what()));
                }
                if (QApplication::activeModalWidget())
                    break;
            }
            m_running = false;
        }
        // Told also while a dialog opened by a command is up.
        NotifyChanges();
    } catch (const std::exception& e) {
        m_running = false;
        emit Failed(QString::fromLocal8Bit(e.what()));
    }
}

void TMprisService::Play()
{
    Request([this] {
        // Play restarts a song that plays or is paused; here a paused song
        // continues and a playing one plays on.
        if (m_player->Playing() == 0) {
            if (m_player->Rules().Play)
                m_player->Play();
        } else if (m_player->Paused() && m_player->Rules().Pause) {
            m_player->Pause();
        }
    });
}

void TMprisService::Pause()
{
    Request([this] {
        if (m_player->Playing() != 0 && !m_player->Paused() && m_player->Rules().Pause)
            m_player->Pause();
    });
}

void TMprisService::PlayPause()
{
    Request([this] {
        if (m_player->Playing() == 0) {
            if (m_player->Rules().Play)
                m_player->Play();
        } else if (m_player->Rules().Pause) {
            m_player->Pause();
        }
    });
}

void TMprisService::Stop()
{
    Request([this] {
        if (m_player->Rules().Stop)
            m_player->Stop();
    });
}

void TMprisService::Next()
{
    Request([this] {
        if (m_player->Rules().NextSong)
            m_player->NextSong();
    });
}

void TMprisService::Previous()
{
    Request([this] {
        if (m_player->Rules().PrevSong)
            m_player->PrevSong();
    });
}

void TMprisService::Seek(qlonglong offset)
{
    Request([this, offset] {
        // The user holds the thumb: that seek wins.
        if (!CanSeek() || m_player->ThumbHeld())
            return;
        // Compared with the room on either side rather than added, so that no
        // offset, however far, can wrap around: past the end the position stops at
        // the length (the song has played out), before the start at 0.
        const qlonglong from = Position();
        const qlonglong length = m_player->Microseconds(m_player->Length());
        if (offset >= length - from)
            m_player->SeekTo(m_player->Length());
        else if (offset <= -from)
            m_player->SeekTo(0);
        else
            m_player->SeekTo(std::min(m_player->BytesFor(from + offset), m_player->Length()));
    });
}

void TMprisService::SetPosition(const QDBusObjectPath& trackId, qlonglong position)
{
    Request([this, track = trackId.path(), position] {
        FollowTrack();
        if (!CanSeek() || m_player->ThumbHeld() || track != TrackId() || position < 0)
            return;
        if (position > m_player->Microseconds(m_player->Length()))
            return;
        m_player->SeekTo(std::min(m_player->BytesFor(position), m_player->Length()));
    });
}

void TMprisService::OpenUri(const QString& uri)
{
    const QByteArray bytes = uri.toUtf8();
    const std::optional<std::string> path
        = FilePathFromUri(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    if (!path) {
        // The call came from the bus, whose context is this object's.
        if (calledFromDBus())
            sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("Not a local file URI: %1").arg(uri));
        return;
    }
    Request([this, folder = *path] {
        std::string clean = folder;
        while (clean.size() > 1 && clean.back() == '/')
            clean.pop_back();
        emit OpenRequested(clean);
    });
}

void TMprisService::Raise()
{
    Request([this] { emit RaiseRequested(); });
}

void TMprisService::Quit()
{
    Request([this] { emit QuitRequested(); });
}

void TMprisService::SetVolume(double volume)
{
    if (std::isnan(volume))
        return;
    const int percent = static_cast<int>(std::lround(std::clamp(volume, 0.0, 1.0) * 100.0));
    Request([this, percent] { m_player->SetVolume(percent); });
}

// ---- changes ---------------------------------------------------------------

TMprisService::Seen TMprisService::Current()
{
    FollowTrack();
    Seen seen;
    seen.Status = m_player->Playing() == 0 ? kStopped : m_player->Paused() ? kPaused : kPlaying;
    seen.Track = m_trackSerial;
    seen.Next = CanGoNext();
    seen.Previous = CanGoPrevious();
    seen.Play = CanPlay();
    seen.Pause = CanPause();
    seen.Seek = CanSeek();
    seen.Volume = Volume();
    if (m_art && m_trackStream != 0)
        seen.Art = m_art->Art();
    return seen;
}

void TMprisService::NotifyChanges()
{
    if (!m_registered)
        return;
    const Seen now = Current();
    QVariantMap changed;
    if (now.Status != m_told.Status)
        changed.insert(QStringLiteral("PlaybackStatus"), PlaybackStatus());
    if (now.Track != m_told.Track || now.Art != m_told.Art)
        changed.insert(QStringLiteral("Metadata"), Metadata());
    if (now.Next != m_told.Next)
        changed.insert(QStringLiteral("CanGoNext"), now.Next);
    if (now.Previous != m_told.Previous)
        changed.insert(QStringLiteral("CanGoPrevious"), now.Previous);
    if (now.Play != m_told.Play)
        changed.insert(QStringLiteral("CanPlay"), now.Play);
    if (now.Pause != m_told.Pause)
        changed.insert(QStringLiteral("CanPause"), now.Pause);
    if (now.Seek != m_told.Seek)
        changed.insert(QStringLiteral("CanSeek"), now.Seek);
    if (now.Volume != m_told.Volume)
        changed.insert(QStringLiteral("Volume"), now.Volume);
    m_told = now;
    if (changed.isEmpty())
        return;
    QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(MprisObjectPath),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"));
    signal << QString::fromLatin1(MprisPlayerInterface) << changed << QStringList();
    m_connection.send(signal);
}

// ---- the adaptors ----------------------------------------------------------

TMprisRootAdaptor::TMprisRootAdaptor(TMprisService* service)
    : QDBusAbstractAdaptor(service)
    , m_service(service)
{ }

QString TMprisRootAdaptor::Identity() const
{
    return QStringLiteral("ZK AMP");
}

QString TMprisRootAdaptor::DesktopEntry() const
{
    return QStringLiteral("zkamp");
}

QStringList TMprisRootAdaptor::SupportedUriSchemes() const
{
    return { QStringLiteral("file") };
}

QStringList TMprisRootAdaptor::SupportedMimeTypes() const
{
    return QString::fromLatin1(ZKAMP_MIME_TYPES).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

void TMprisRootAdaptor::Raise()
{
    m_service->Raise();
}

void TMprisRootAdaptor::Quit()
{
    m_service->Quit();
}

TMprisPlayerAdaptor::TMprisPlayerAdaptor(TMprisService* service)
    : QDBusAbstractAdaptor(service)
    , m_service(service)
{
    // Seeked of the service goes out as this interface's signal.
    setAutoRelaySignals(true);
}

QString TMprisPlayerAdaptor::PlaybackStatus() const
{
    return m_service->PlaybackStatus();
}

QVariantMap TMprisPlayerAdaptor::Metadata() const
{
    return m_service->Metadata();
}

double TMprisPlayerAdaptor::Volume() const
{
    return m_service->Volume();
}

void TMprisPlayerAdaptor::SetVolume(double volume)
{
    m_service->SetVolume(volume);
}

qlonglong TMprisPlayerAdaptor::Position() const
{
    return m_service->Position();
}

bool TMprisPlayerAdaptor::CanGoNext() const
{
    return m_service->CanGoNext();
}

bool TMprisPlayerAdaptor::CanGoPrevious() const
{
    return m_service->CanGoPrevious();
}

bool TMprisPlayerAdaptor::CanPlay() const
{
    return m_service->CanPlay();
}

bool TMprisPlayerAdaptor::CanPause() const
{
    return m_service->CanPause();
}

bool TMprisPlayerAdaptor::CanSeek() const
{
    return m_service->CanSeek();
}

void TMprisPlayerAdaptor::Next()
{
    m_service->Next();
}

void TMprisPlayerAdaptor::Previous()
{
    m_service->Previous();
}

void TMprisPlayerAdaptor::Pause()
{
    m_service->Pause();
}

void TMprisPlayerAdaptor::PlayPause()
{
    m_service->PlayPause();
}

void TMprisPlayerAdaptor::Stop()
{
    m_service->Stop();
}

void TMprisPlayerAdaptor::Play()
{
    m_service->Play();
}

void TMprisPlayerAdaptor::Seek(qlonglong Offset)
{
    m_service->Seek(Offset);
}

void TMprisPlayerAdaptor::SetPosition(const QDBusObjectPath& TrackId, qlonglong Position)
{
    m_service->SetPosition(TrackId, Position);
}

void TMprisPlayerAdaptor::OpenUri(const QString& Uri)
{
    m_service->OpenUri(Uri);
}

// ---- the second start ------------------------------------------------------

bool OpenInRunningPlayer(const QDBusConnection& connection, const std::string& path)
{
    if (!connection.isConnected() || path.empty())
        return false;
    const QString service = QString::fromLatin1(MprisServiceName);
    const QDBusConnectionInterface* bus = connection.interface();
    if (!bus || !bus->isServiceRegistered(service).value())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(service, QString::fromLatin1(MprisObjectPath),
        QString::fromLatin1(MprisPlayerInterface), QStringLiteral("OpenUri"));
    // The URI keeps the path's bytes whatever their encoding, and is plain ASCII.
    call << QString::fromLatin1(FileUri(path));
    // The player answers as soon as it has the request; a player that does not
    // answer within this is not going to take it.
    const QDBusMessage reply = connection.call(call, QDBus::Block, 10000);
    return reply.type() == QDBusMessage::ReplyMessage;
}
