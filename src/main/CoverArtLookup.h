#pragma once
// The open song's picture (CoverArt.h), looked up off the UI thread so that a song
// never waits for it to start.
//
// The lookup follows the player core: each opened song (SongOpened) starts one on a
// worker thread of its own, and its answer comes back to the UI thread as a queued
// call. An answer for a song that is no longer the open one is dropped, and so is a
// lookup that has not started yet when the next song opens. The picture found is the
// core's open song's (Art) and the song information record's (SongInfo.ArtFile,
// which the About dialog shows); the desktop's media player interface reads it for
// its metadata, and tells the desktop when it arrives.
//
// Made at start-up, it first cleans the cover art cache of pictures unused for 30
// days, on the same worker thread.
#include <QObject>
#include <QThreadPool>
#include <atomic>
#include <cstdint>
#include <string>

class TPlayerCore;

class TCoverArtLookup : public QObject {
    Q_OBJECT
public:
    // Follows player (which must outlive it) with the cache in cacheFolder
    // (CoverArtCacheFolder() by default; empty: no pictures). A song open already is
    // looked up at once.
    explicit TCoverArtLookup(TPlayerCore* player, QObject* parent = nullptr);
    TCoverArtLookup(TPlayerCore* player, std::string cacheFolder, QObject* parent = nullptr);
    // Waits for the lookup in progress; those not started are dropped.
    ~TCoverArtLookup() override;
    TCoverArtLookup(const TCoverArtLookup&) = delete;
    TCoverArtLookup& operator=(const TCoverArtLookup&) = delete;

    // The open song's picture in the cache: a byte path, empty while the lookup runs,
    // when the song has no picture and while no song is open.
    const std::string& Art() const { return m_art; }
    // True from a song's opening until its lookup has answered.
    bool Pending() const { return m_pending; }
    // True once the start-up's cleaning of the cache has ended.
    bool Cleaned() const { return m_cleaned; }
    const std::string& CacheFolder() const { return m_cacheFolder; }

signals:
    // Art changed: the open song's picture was found, or the song it belonged to
    // closed or gave way to another.
    void ArtChanged();

private:
    void Follow();
    void Forget();
    void Answer(std::uint64_t serial, const std::string& art);

    TPlayerCore* m_player;
    std::string m_cacheFolder;
    // The number of the open song's lookup; the worker compares it with its own
    // before it starts.
    std::atomic<std::uint64_t> m_latest { 0 };
    std::string m_art;
    bool m_pending = false;
    bool m_cleaned = false;
    // One worker thread: lookups run in order, after the cleaning.
    QThreadPool m_worker;
};
