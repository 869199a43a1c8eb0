#include "CoverArtLookup.h"

#include "CoverArt.h"
#include "PlayerCore.h"
#include "UDlgAbout.h"

#include <ctime>
#include <limits>
#include <utility>

TCoverArtLookup::TCoverArtLookup(TPlayerCore* player, QObject* parent)
    : TCoverArtLookup(player, CoverArtCacheFolder(), parent)
{ }

TCoverArtLookup::TCoverArtLookup(TPlayerCore* player, std::string cacheFolder, QObject* parent)
    : QObject(parent)
    , m_player(player)
    , m_cacheFolder(std::move(cacheFolder))
{
    m_worker.setMaxThreadCount(1);
    connect(m_player, &TPlayerCore::SongOpened, this, &TCoverArtLookup::Follow);
    connect(m_player, &TPlayerCore::SongClosed, this, &TCoverArtLookup::Forget);
    if (m_cacheFolder.empty()) {
        m_cleaned = true;
    } else {
        m_worker.start([this] {
            CleanCoverArtCache(m_cacheFolder, std::time(nullptr));
            QMetaObject::invokeMethod(
                this, [this] { m_cleaned = true; }, Qt::QueuedConnection);
        });
    }
    if (m_player->StreamOpen())
        Follow();
}

TCoverArtLookup::~TCoverArtLookup()
{
    // Lookups still queued drop themselves; the running one ends (a file or two to
    // read), and its answer goes with this object.
    m_latest = std::numeric_limits<std::uint64_t>::max();
    m_worker.clear();
    m_worker.waitForDone();
}

void TCoverArtLookup::Follow()
{
    // Only this thread counts; the worker reads.
    const std::uint64_t serial = m_latest.load() + 1;
    m_latest = serial;
    const bool hadArt = !m_art.empty();
    m_art.clear();
    const std::string song = m_player->OpenFile();
    m_pending = !song.empty() && !m_cacheFolder.empty();
    if (m_pending) {
        m_worker.start([this, serial, song] {
            // Another song opened before this lookup's turn came.
            if (m_latest.load() != serial)
                return;
            std::string art = FindCoverArt(song, m_cacheFolder);
            QMetaObject::invokeMethod(
                this, [this, serial, art = std::move(art)] { Answer(serial, art); }, Qt::QueuedConnection);
        });
    }
    if (hadArt)
        emit ArtChanged();
}

void TCoverArtLookup::Forget()
{
    m_latest = m_latest.load() + 1;
    m_pending = false;
    if (m_art.empty())
        return;
    m_art.clear();
    emit ArtChanged();
}

void TCoverArtLookup::Answer(std::uint64_t serial, const std::string& art)
{
    if (serial != m_latest.load())
        return;
    m_pending = false;
    if (art.empty())
        return;
    m_art = art;
    // The record describes the song opened last; the picture is that song's.
    if (SongInfo.FileName == m_player->OpenFile())
        SongInfo.ArtFile = art;
    emit ArtChanged();
}
