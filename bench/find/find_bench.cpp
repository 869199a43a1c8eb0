// Find on a big library: the time from a keystroke in the Find box to its matches
// shown, and the price of the folded names at a load.
//   bench_find ROOT [ROUNDS]        (default 21 rounds)
// ROOT is a library tree (bench_gen_library's 65,535 files in 5,000 folders). The
// play list is made from it as Load makes it (ScanFolder, RebuildAlbums), then each
// round, the order of each pair alternating from round to round:
//   build      TFindIndex::Build on the play list, paired with the load itself
//              (ScanFolder + RebuildAlbums of the same tree, warm);
//   keystroke  in the real box (TDlgFind, shown), one key typed into its line, timed
//              until the line and the list of matches have been painted; for the
//              first, second and third letter of "stu", for the last letter of
//              "stu jaz", two words that a song's album and its own name hold
//              between them, and for the last letter of "qqq", a word that matches
//              nothing. Each is paired with its floor: one pass of memmem over the
//              folded names in their one buffer for each word typed so far,
//              counting every place it occurs.
// The matching alone (TFindIndex::Find) is timed beside them. Prints each figure's
// median with min-max, and the median (min-max) of each round's paired ratio.
#include "BenchStats.h"
#include "FindIndex.h"
#include "PlayList.h"
#include "ScanFolder.h"
#include "UDlgFind.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QTest>
#include <QWindow>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

void load(const std::string& root, TPlayList& list)
{
    list.ClearPlayList();
    std::string folder = root;
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    ScanFolder(folder, AudioFileMasks, true, list.SongFileList);
    list.RebuildAlbums();
}

// One pass of memmem over the buffer: every place the word occurs.
std::size_t memmemPass(const std::string& buffer, const std::string& word)
{
    std::size_t count = 0;
    const char* at = buffer.data();
    const char* const end = buffer.data() + buffer.size();
    while (at < end) {
        const void* hit = ::memmem(at, static_cast<std::size_t>(end - at), word.data(), word.size());
        if (!hit)
            break;
        ++count;
        at = static_cast<const char*>(hit) + 1;
    }
    return count;
}

// Notes the paints of the typing line and of the list's viewport.
struct PaintWatch : QObject {
    QWidget* line;
    QWidget* list;
    bool linePainted = false;
    bool listPainted = false;
    PaintWatch(QWidget* l, QWidget* v)
        : line(l)
        , list(v)
    {
        line->installEventFilter(this);
        list->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            if (watched == line)
                linePainted = true;
            if (watched == list)
                listPainted = true;
        }
        return false;
    }
};

// Types one key into the box and returns the milliseconds until the line and the
// list have been painted with the new matches.
double keystroke(TDlgFind& dlg, PaintWatch& watch, char key)
{
    watch.linePainted = watch.listPainted = false;
    const Clock::time_point t0 = Clock::now();
    QTest::keyClick(dlg.edFind, key);
    const Clock::time_point deadline = t0 + std::chrono::seconds(5);
    while (!(watch.linePainted && watch.listPainted) && Clock::now() < deadline)
        QApplication::processEvents(QEventLoop::AllEvents);
    const double ms = msSince(t0);
    if (!(watch.linePainted && watch.listPainted))
        std::fprintf(stderr, "bench_find: no paint within 5 s after the key '%c'\n", key);
    return ms;
}

void settle(QWidget& window)
{
    window.show();
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(30);
    while (!(window.windowHandle() && window.windowHandle()->isExposed()) && Clock::now() < deadline)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    for (int i = 0; i < 10; ++i)
        QApplication::processEvents();
}

void report(const char* what, const std::vector<double>& v, const char* unit = "ms")
{
    const bench::Stats s = bench::stats(v);
    std::printf("%-44s %9.3f %s (%.3f-%.3f)\n", what, s.median, unit, s.min, s.max);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s ROOT [ROUNDS]\n", argv[0]);
        return 2;
    }
    const std::string root = argv[1];
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 21;
    QApplication app(argc, argv);

    TPlayList list;
    load(root, list);
    TFindIndex index;
    index.Build(list);
    std::printf("library %s: %zu songs in %zu albums, folded names %zu bytes, %d rounds (platform %s)\n",
        root.c_str(), index.SongCount(), index.AlbumCount(), index.FoldedNames().size(), rounds,
        qPrintable(QGuiApplication::platformName()));

    struct Typed {
        const char* label;
        const char* word; // typed so far
    };
    const Typed typed[] = {
        { "one letter \"s\"", "s" },
        { "two letters \"st\"", "st" },
        { "three letters \"stu\"", "stu" },
        { "two words, \"stu jaz\"", "stu jaz" },
        { "a word that matches nothing, \"qqq\"", "qqq" },
    };
    constexpr std::size_t kTyped = std::size(typed);
    std::vector<double> loadMs, buildMs, buildRatio;
    std::vector<double> keyMs[kTyped], floorMs[kTyped], keyRatio[kTyped], matchMs[kTyped];
    std::size_t matches[kTyped] = {};

    TDlgFind dlg(index);
    settle(dlg);
    PaintWatch watch(dlg.edFind, dlg.ListMatches->viewport());

    for (int round = 0; round < rounds; ++round) {
        const bool playerFirst = round % 2 == 0;
        // The folded names against the load they come with.
        {
            TPlayList loaded;
            TFindIndex built;
            double l = 0, b = 0;
            for (int turn = 0; turn < 2; ++turn) {
                if ((turn == 0) == playerFirst) {
                    TPlayList fresh;
                    const Clock::time_point t0 = Clock::now();
                    load(root, fresh);
                    l = msSince(t0);
                    if (fresh.SongFileList.size() != list.SongFileList.size())
                        return 1;
                } else {
                    const Clock::time_point t0 = Clock::now();
                    built.Build(list);
                    b = msSince(t0);
                    if (built.FoldedNames() != index.FoldedNames())
                        return 1;
                }
            }
            loadMs.push_back(l);
            buildMs.push_back(b);
            buildRatio.push_back(b / l);
        }
        // The keystrokes, each against its floor.
        for (const char* word : { "stu jaz", "qqq" }) {
            dlg.edFind->clear();
            for (int i = 0; i < 5; ++i)
                QApplication::processEvents();
            for (std::size_t k = 0; word[k]; ++k) {
                const std::string sofar(word, k + 1);
                std::size_t t = 0;
                while (t < kTyped && sofar != typed[t].word)
                    ++t;
                if (t == kTyped) { // "stu j", "q", "qq" and the like are typed but not reported
                    keystroke(dlg, watch, word[k]);
                    continue;
                }
                const std::vector<std::string> words = FindQueryWords(sofar);
                double key = 0, floor = 0;
                for (int turn = 0; turn < 2; ++turn) {
                    if ((turn == 0) == playerFirst) {
                        key = keystroke(dlg, watch, word[k]);
                    } else {
                        const Clock::time_point t0 = Clock::now();
                        std::size_t hits = 0;
                        for (const std::string& w : words)
                            hits += memmemPass(index.FoldedNames(), w);
                        floor = msSince(t0);
                        if (hits == std::size_t(-1))
                            return 1;
                    }
                }
                keyMs[t].push_back(key);
                floorMs[t].push_back(floor);
                keyRatio[t].push_back(key / floor);
                const Clock::time_point t0 = Clock::now();
                const TFindMatches m = index.Find(sofar);
                matchMs[t].push_back(msSince(t0));
                matches[t] = m.AlbumsTotal + m.SongsTotal;
            }
        }
    }

    report("load (ScanFolder + RebuildAlbums), warm", loadMs);
    report("folded names built (TFindIndex::Build)", buildMs);
    report("build/load ratio", buildRatio, "  ");
    for (std::size_t t = 0; t < kTyped; ++t) {
        std::printf("%s: %zu matches\n", typed[t].label, matches[t]);
        report("  keystroke to matches shown", keyMs[t]);
        report("  floor: one memmem pass a word", floorMs[t]);
        report("  keystroke/floor ratio", keyRatio[t], "  ");
        report("  matching alone (TFindIndex::Find)", matchMs[t]);
    }
    return 0;
}
