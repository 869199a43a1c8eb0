// The player's window loading one folder (offscreen), then its peak memory.
//   QT_QPA_PLATFORM=offscreen bench_window_load ROOT
#include "UFormMain.h"

#include <QApplication>
#include <QComboBox>
#include <cstdio>
#include <sys/resource.h>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s ROOT\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    TFormMain form;
    form.show();
    form.LoadFolder(argv[1]);
    QApplication::processEvents();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("files: %zu albums: %d peak RSS: %.1f MiB\n", form.PlayList.SongFileList.size(),
                form.edAlbum->count(), static_cast<double>(usage.ru_maxrss) / 1024.0);
    return 0;
}
