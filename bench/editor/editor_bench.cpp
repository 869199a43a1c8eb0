// The play list editor with the largest play list the player keeps: 65,535
// paths of about 70 bytes. Each run, for the editor and for a plain QListWidget
// dialog doing the same job (items added one by one, the selected entries
// deleted one at a time, as the obvious code would), in alternating order:
//   open    create the dialog, fill its list from the play list, show it, and
//           let it be exposed and painted;
//   remove  select the 10,000 entries from 20,000 on (one range, as a click and
//           a Shift+click make), run Remove, and let the dialog repaint and fall
//           idle;
//   close   close with OK: hand the working list back as the play list's byte
//           strings, and destroy the dialog.
// Both are checked to leave the same 55,535 entries.
//   bench_editor [RUNS]     (default 5)
// Prints each phase's median in milliseconds for both, and the totals.
#include "UDlgEditPlayList.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QItemSelectionModel>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kEntries = 65535;
constexpr int kFirstRemoved = 20000;
constexpr int kRemoved = 10000;

using Clock = std::chrono::steady_clock;
using Entries = std::vector<std::string>;

double MsSince(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

Entries MakePlayList()
{
    Entries list;
    list.reserve(kEntries);
    for (int i = 0; i < kEntries; ++i) {
        char path[128];
        std::snprintf(path, sizeof path, "/home/listener/Music/Artist %03d/Album %02d/%02d - Song title %05d.mp3",
            i / 400, (i / 20) % 20, i % 20 + 1, i);
        list.emplace_back(path);
    }
    return list;
}

Entries Expected(const Entries& list)
{
    Entries kept(list.begin(), list.begin() + kFirstRemoved);
    kept.insert(kept.end(), list.begin() + kFirstRemoved + kRemoved, list.end());
    return kept;
}

// Shows the window and returns once it is exposed and has had its paint.
void ShowAndSettle(QWidget& window)
{
    window.show();
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(60);
    while (!(window.windowHandle() && window.windowHandle()->isExposed()) && Clock::now() < deadline)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    QApplication::processEvents();
}

// Selects the block as one range, the way a click and a Shift+click do.
void SelectBlock(QAbstractItemView& view)
{
    const QModelIndex first = view.model()->index(kFirstRemoved, 0);
    const QModelIndex last = view.model()->index(kFirstRemoved + kRemoved - 1, 0);
    view.selectionModel()->select(QItemSelection(first, last), QItemSelectionModel::Select);
}

struct Phases {
    double open = 0;
    double remove = 0;
    double close = 0;
};

// The program's editor, through the steps ShowEditPlayList takes.
Phases RunEditor(const Entries& playList, Entries& result)
{
    Phases p;
    Clock::time_point t0 = Clock::now();
    auto dialog = std::make_unique<TDlgEditPlayList>();
    dialog->SetWorkingList(playList);
    ShowAndSettle(*dialog);
    p.open = MsSince(t0);

    t0 = Clock::now();
    SelectBlock(*dialog->ListBox1);
    QApplication::processEvents();
    dialog->Button1->click();
    QApplication::processEvents();
    p.remove = MsSince(t0);

    t0 = Clock::now();
    dialog->OKBtn->click();
    result = dialog->TakeWorkingList();
    dialog.reset();
    p.close = MsSince(t0);
    return p;
}

// A plain QListWidget dialog doing the same job the obvious way.
Phases RunPlainList(const Entries& playList, Entries& result)
{
    Phases p;
    Clock::time_point t0 = Clock::now();
    auto dialog = std::make_unique<QDialog>();
    dialog->setFixedSize(507, 320);
    auto* list = new QListWidget(dialog.get());
    list->setGeometry(8, 24, 489, 257);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    auto* remove = new QPushButton(QStringLiteral("Remo&ve"), dialog.get());
    remove->setGeometry(8, 288, 75, 25);
    auto* ok = new QPushButton(QStringLiteral("OK"), dialog.get());
    ok->setGeometry(342, 288, 75, 25);
    QObject::connect(ok, &QPushButton::clicked, dialog.get(), &QDialog::accept);
    // Delete every selected entry, one at a time, keeping the index when the
    // next entry moves into the deleted one's place.
    QObject::connect(remove, &QPushButton::clicked, list, [list] {
        int i = 0;
        while (i < list->count()) {
            if (list->item(i)->isSelected())
                delete list->takeItem(i);
            else
                ++i;
        }
    });
    // Remove is enabled while some but not all entries are selected, worked
    // out whenever the selection changes and whenever the program falls idle.
    const auto update = [list, remove] {
        const qsizetype selected = list->selectedItems().size();
        remove->setEnabled(selected >= 1 && selected < list->count());
    };
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, remove, update);
    QObject::connect(list, &QListWidget::itemSelectionChanged, remove, update);
    for (const std::string& path : playList)
        list->addItem(QFile::decodeName(QByteArray(path.data(), qsizetype(path.size()))));
    ShowAndSettle(*dialog);
    p.open = MsSince(t0);

    t0 = Clock::now();
    SelectBlock(*list);
    QApplication::processEvents();
    remove->click();
    QApplication::processEvents();
    p.remove = MsSince(t0);

    t0 = Clock::now();
    ok->click();
    result.clear();
    result.reserve(std::size_t(list->count()));
    for (int i = 0; i < list->count(); ++i)
        result.push_back(QFile::encodeName(list->item(i)->text()).toStdString());
    dialog.reset();
    p.close = MsSince(t0);
    return p;
}

void Report(const char* name, const std::vector<Phases>& runs)
{
    std::vector<double> open, remove, close, total;
    for (const Phases& p : runs) {
        open.push_back(p.open);
        remove.push_back(p.remove);
        close.push_back(p.close);
        total.push_back(p.open + p.remove + p.close);
    }
    std::printf("%-26s open %9.1f  remove %9.1f  close %8.1f  total %9.1f ms\n", name, Median(open), Median(remove),
        Median(close), Median(total));
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    QApplication app(argc, argv);
    const Entries playList = MakePlayList();
    const Entries expected = Expected(playList);

    std::vector<Phases> editor, plain;
    for (int run = 0; run < runs; ++run) {
        const bool editorFirst = run % 2 == 0;
        for (int turn = 0; turn < 2; ++turn) {
            Entries result;
            if ((turn == 0) == editorFirst) {
                editor.push_back(RunEditor(playList, result));
                if (result != expected) {
                    std::fprintf(stderr, "editor: wrong result (%zu entries)\n", result.size());
                    return 1;
                }
            } else {
                plain.push_back(RunPlainList(playList, result));
                if (result != expected) {
                    std::fprintf(stderr, "plain list: wrong result (%zu entries)\n", result.size());
                    return 1;
                }
            }
        }
    }
    std::printf("play list %d entries, block of %d removed, median of %d runs (platform %s)\n", kEntries, kRemoved,
        runs, qPrintable(QGuiApplication::platformName()));
    Report("editor (TDlgEditPlayList)", editor);
    Report("plain QListWidget", plain);
    return 0;
}
