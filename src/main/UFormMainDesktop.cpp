// What the desktop hands to the window from outside: a folder or a song given on
// the command line or through the desktop's media player interface.
#include "UFormMain.h"

#include "MprisService.h"

#include <QAction>
#include <algorithm>
#include <optional>
#include <sys/stat.h>

namespace {

std::string_view FileNameOf(std::string_view path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The index of the song file in files: the same path, or else the same file reached
// by another path (a link, a folder loaded through a link), known by its device and
// inode. Only the entries of the same file name are looked at on the disk.
std::optional<std::size_t> IndexOfFile(const std::vector<std::string>& files, const std::string& path, const struct stat& song)
{
    const auto same = std::find(files.begin(), files.end(), path);
    if (same != files.end())
        return static_cast<std::size_t>(same - files.begin());
    const std::string_view name = FileNameOf(path);
    for (std::size_t i = 0; i < files.size(); ++i) {
        struct stat st { };
        if (FileNameOf(files[i]) == name && ::stat(files[i].c_str(), &st) == 0 && st.st_dev == song.st_dev
            && st.st_ino == song.st_ino)
            return i;
    }
    return std::nullopt;
}

} // namespace

void TFormMain::OpenPath(const std::string& path)
{
    Guarded([this, &path] {
        // Load's own rule: nothing loads before the engine runs.
        ActPlayUpdate();
        if (!ActLoad->isEnabled() || path.empty())
            return;
        Player.SettleCountdown();
        struct stat st { };
        if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) {
            LastFolder = path;
            LoadFolder(path);
            return;
        }
        // A song opened with the player ("Open with" in a file manager) is a song to
        // hear. One of the play list is picked where it is: the list stays.
        std::optional<std::size_t> index = IndexOfFile(PlayList.SongFileList, path, st);
        if (!index) {
            // The folder part without its delimiter; the root keeps it.
            const std::size_t slash = path.rfind('/');
            LastFolder = slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
            LoadFolder(LastFolder, true);
            index = IndexOfFile(PlayList.SongFileList, path, st);
            if (!index)
                return;
        }
        // The song's album is the last one starting at or before it.
        const auto& starts = PlayList.AlbumStartList;
        const auto after = std::upper_bound(starts.begin(), starts.end(), *index);
        if (after == starts.begin())
            return;
        const auto album = static_cast<int>(after - starts.begin() - 1);
        edAlbumPicked(album);
        edSongPicked(static_cast<int>(*index - starts[static_cast<std::size_t>(album)]));
        // It plays, unless it plays already; paused, it goes on.
        ActPlayUpdate();
        if (Player.Playing() == 0 && ActPlay->isEnabled())
            Player.Play();
        else if (Player.Paused() && ActPause->isEnabled())
            Player.Pause();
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
