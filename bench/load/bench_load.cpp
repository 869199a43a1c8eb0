// The player's folder load without a window: search the tree, then sort the
// play list and build the albums, as the Load command does.
//   bench_load ROOT [--print]
// Prints "files albums milliseconds"; with --print, the play list instead.
#include "PlayList.h"
#include "ScanFolder.h"

#include <chrono>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s ROOT [--print]\n", argv[0]);
        return 2;
    }
    std::string root = argv[1];
    if (root.back() != '/')
        root += '/';
    const auto t0 = std::chrono::steady_clock::now();
    TPlayList list;
    ScanFolder(root, AudioFileMasks, true, list.SongFileList);
    list.RebuildAlbums();
    const auto t1 = std::chrono::steady_clock::now();
    if (argc > 2 && !std::strcmp(argv[2], "--print")) {
        for (const std::string& p : list.SongFileList)
            std::printf("%s\n", p.c_str());
        return 0;
    }
    std::printf("%zu %d %.1f\n", list.SongFileList.size(), list.AlbumList.Count(),
                std::chrono::duration<double, std::milli>(t1 - t0).count());
    return 0;
}
