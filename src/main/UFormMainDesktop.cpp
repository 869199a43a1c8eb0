// What the desktop hands to the window from outside: a folder or a song given on
// the command line or through the desktop's media player interface.
#include "UFormMain.h"

#include "MprisService.h"

#include <QAction>
#include <algorithm>
#include <sys/stat.h>

void TFormMain::OpenPath(const std::string& path)
{
    Guarded([this, &path] {
        // Load's own rule: nothing loads before the engine runs.
        ActPlayUpdate();
        if (!ActLoad->isEnabled() || path.empty())
            return;
        Player.SettleCountdown();
        std::string folder = path;
        std::string song;
        struct stat st { };
        if (::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
            song = path;
            // The folder part without its delimiter; the root keeps it.
            const std::size_t slash = path.rfind('/');
            folder = slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
        }
        LastFolder = folder;
        LoadFolder(folder);
        if (song.empty())
            return;
        // The song's album is the last one starting at or before it.
        const auto& files = PlayList.SongFileList;
        const auto found = std::find(files.begin(), files.end(), song);
        if (found == files.end())
            return;
        const auto index = static_cast<std::size_t>(found - files.begin());
        const auto& starts = PlayList.AlbumStartList;
        const auto after = std::upper_bound(starts.begin(), starts.end(), index);
        if (after == starts.begin())
            return;
        const auto album = static_cast<int>(after - starts.begin() - 1);
        edAlbumPicked(album);
        edSongPicked(static_cast<int>(index - starts[static_cast<std::size_t>(album)]));
        // A song opened with the player ("Open with" in a file manager) is a song to
        // hear: it plays, unless it plays already.
        ActPlayUpdate();
        if (Player.Playing() == 0 && ActPlay->isEnabled())
            Player.Play();
    });
}

void TFormMain::ConnectDesktop(TMprisService& service)
{
    connect(&service, &TMprisService::RaiseRequested, this, [this] { Guarded([this] { RaiseWindow(); }); });
    connect(&service, &TMprisService::QuitRequested, this, [this] {
        Guarded([this] {
            ActMinimizeUpdate();
            if (ActExit->isEnabled())
                ActExit->trigger();
        });
    });
    connect(&service, &TMprisService::OpenRequested, this, [this](const std::string& path) { OpenPath(path); });
    connect(&service, &TMprisService::Failed, this, [this](const QString& message) { ApplicationEvents1Exception(message); });
}

void TFormMain::RaiseWindow()
{
    if (isMinimized())
        ActRestoreExecute();
    show();
    raise();
    activateWindow();
}
