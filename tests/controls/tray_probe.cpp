// The notification-area icon on a real desktop: run by scripts/tray-check on an
// X server with a notification area. It sets the icon up as the player does
// (the still image, the three frames, the window caption as its hint, the main
// menu with Restore as its default item), then does what a minimise while a
// song plays does, and reports line by line on stdout:
//   "available <0|1>"          QSystemTrayIcon::isSystemTrayAvailable();
//   "added <0|1>"              Added() after Active was set to true;
//   "frames a b c ..."         the frames handed over while it animated;
//   "embedded x y w h"         where the notification area put the icon, once
//                              the screen shows the folder's yellow there;
//   "screenshot <file>"        the whole screen at that moment;
//   "icon pixels <n> of <m>"   how many pixels of the icon's place show it;
//   "still <file>"             the screen again after the animation stopped;
//   with --clicks, "click here x y", then "menu shown" after a right click on
//   the icon and "restore ran" after a double click on it (scripts/tray-check
//   makes both with xdotool);
//   "result <ok|FAILED: why>"  last; the exit code is 0 only for ok.
// Usage: tray_probe [--out DIR] [--clicks]     (DIR defaults to /tmp)
#include "RXShell.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QScreen>
#include <QTest>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Long enough for any loaded machine; a passing run never waits for it.
constexpr int kDeadlineMs = 20000;

void Say(const QString& line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

int Finish(const QString& failure)
{
    Say(QStringLiteral("result ") + (failure.isEmpty() ? QStringLiteral("ok") : QStringLiteral("FAILED: ") + failure));
    return failure.isEmpty() ? 0 : 1;
}

// The folder's yellow: strong red and green, little blue.
bool IsFolderYellow(QRgb p)
{
    return qRed(p) > 180 && qGreen(p) > 120 && qBlue(p) < 110;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QString out = QStringLiteral("/tmp");
    bool clicks = false;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == QStringLiteral("--out") && i + 1 < argc)
            out = QString::fromLocal8Bit(argv[++i]);
        else if (arg == QStringLiteral("--clicks"))
            clicks = true;
    }

    QMenu menu;
    QAction* restore = menu.addAction(QStringLiteral("Restore"));
    menu.addAction(QStringLiteral("Exit"));
    menu.setDefaultAction(restore);
    bool restored = false;
    QObject::connect(restore, &QAction::triggered, [&] { restored = true; });

    TRxTrayIcon tray;
    tray.SetActive(false);
    tray.SetIcon(TIconList::ResourceIcon(QStringLiteral(":/tray/still.png")));
    tray.Icons().BeginUpdate();
    for (const char* frame : { ":/tray/frame0.png", ":/tray/frame1.png", ":/tray/frame2.png" })
        tray.Icons().AddResource(QString::fromLatin1(frame));
    tray.Icons().EndUpdate();
    tray.SetPopupMenu(&menu);
    tray.SetHint(QStringLiteral("ZK AMP 3.7 - tray check"));
    std::vector<int> frames;
    QObject::connect(&tray, &TRxTrayIcon::ShellCalled, [&](const TRxTrayIcon::TShellCall& call) {
        if (call.Operation != TRxTrayIcon::ShellDelete)
            frames.push_back(call.Frame);
    });

    const bool available = QSystemTrayIcon::isSystemTrayAvailable();
    Say(QStringLiteral("available %1").arg(available ? 1 : 0));
    // A minimise to the notification area while a song plays.
    tray.SetAnimated(true);
    tray.SetActive(true);
    Say(QStringLiteral("added %1").arg(tray.Added() ? 1 : 0));
    if (!available || !tray.Added())
        return Finish(QStringLiteral("the icon was not added"));

    if (!QTest::qWaitFor([&] { return frames.size() >= 7; }, kDeadlineMs))
        return Finish(QStringLiteral("the animation did not step"));
    QString frameText;
    for (int f : frames)
        frameText += QStringLiteral(" %1").arg(f);
    Say(QStringLiteral("frames") + frameText);
    if (std::vector<int>(frames.begin(), frames.begin() + 7) != std::vector<int> { 0, 1, 2, 0, 1, 2, 0 })
        return Finish(QStringLiteral("the frames came in the wrong order"));

    // The icon is in place once the screen shows the folder where the icon
    // says it is: the notification area takes it in (reparents and moves it)
    // some time after the add.
    QScreen* screen = QGuiApplication::primaryScreen();
    QImage shot;
    QRect place;
    int yellow = 0;
    const auto shown = [&] {
        place = tray.TrayIcon()->geometry();
        if (!place.isValid() || place.isEmpty())
            return false;
        shot = screen->grabWindow(0).toImage();
        const QRect inside = place.intersected(shot.rect());
        yellow = 0;
        for (int y = inside.top(); y <= inside.bottom(); ++y) {
            for (int x = inside.left(); x <= inside.right(); ++x)
                yellow += IsFolderYellow(shot.pixel(x, y)) ? 1 : 0;
        }
        return yellow >= place.width() * place.height() / 10;
    };
    const bool inPlace = QTest::qWaitFor(shown, kDeadlineMs);
    Say(QStringLiteral("embedded %1 %2 %3 %4").arg(place.x()).arg(place.y()).arg(place.width()).arg(place.height()));
    const QString shotFile = out + QStringLiteral("/zkamp-tray-check.png");
    shot.save(shotFile);
    Say(QStringLiteral("screenshot ") + shotFile);
    Say(QStringLiteral("icon pixels %1 of %2").arg(yellow).arg(place.width() * place.height()));
    if (!inPlace)
        return Finish(QStringLiteral("the screen does not show the folder where the icon is"));

    // Playback stops: the still image at once.
    tray.SetAnimated(false);
    if (tray.LastHandedOver().Frame != -1 || tray.TrayIcon()->icon().cacheKey() != tray.Icon().cacheKey())
        return Finish(QStringLiteral("the still image did not come back"));
    QApplication::processEvents();
    const QString stillFile = out + QStringLiteral("/zkamp-tray-check-still.png");
    screen->grabWindow(0).save(stillFile);
    Say(QStringLiteral("still ") + stillFile);

    if (clicks) {
        const QPoint centre = place.center();
        Say(QStringLiteral("click here %1 %2").arg(centre.x()).arg(centre.y()));
        if (!QTest::qWaitFor([&] { return menu.isVisible(); }, kDeadlineMs))
            return Finish(QStringLiteral("a right click did not open the menu"));
        Say(QStringLiteral("menu shown"));
        menu.close();
        if (!QTest::qWaitFor([&] { return restored; }, kDeadlineMs))
            return Finish(QStringLiteral("a double click did not run Restore"));
        Say(QStringLiteral("restore ran"));
    }

    // A restore.
    tray.SetActive(false);
    if (tray.Added() || tray.TrayIcon()->isVisible())
        return Finish(QStringLiteral("the icon stayed after a restore"));
    return Finish({});
}
