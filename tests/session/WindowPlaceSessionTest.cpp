// Where the real program's window stands on a desktop, and what it saves of it: on X11
// with a window manager, Left and Top are the window's outer edges, title bar included,
// from the file to the screen and back, so that the title bar is always within reach
// and a window stays where it was from run to run; on Wayland, which tells a program
// nothing of where its window is, the place read at the start is saved back as it was.
#include "DesktopSession.h"

#include "PrivateProfile.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QRect>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <utility>

namespace {

// The window's outer rectangle as the X server has it: the window's own place and
// size, and the frame the window manager put around it (_NET_FRAME_EXTENTS).
std::optional<QRect> OuterRect(const std::string& window)
{
    const DesktopSession& session = DesktopSession::get();
    const std::string info = session.x(QStringLiteral("xwininfo"), { "-id", QString::fromStdString(window) });
    const std::string extents
        = session.x(QStringLiteral("xprop"), { "-id", QString::fromStdString(window), "_NET_FRAME_EXTENTS" });
    int x = 0, y = 0, w = 0, h = 0, left = 0, right = 0, top = 0, bottom = 0;
    const auto number = [&](const char* label, int& value) {
        const std::size_t at = info.find(label);
        return at != std::string::npos && std::sscanf(info.c_str() + at + std::strlen(label), "%d", &value) == 1;
    };
    const std::size_t equals = extents.find(" = ");
    if (!number("Absolute upper-left X:", x) || !number("Absolute upper-left Y:", y) || !number("Width:", w)
        || !number("Height:", h) || equals == std::string::npos
        || std::sscanf(extents.c_str() + equals + 3, "%d, %d, %d, %d", &left, &right, &top, &bottom) != 4)
        return std::nullopt;
    return QRect(x - left, y - top, w + left + right, h + top + bottom);
}

std::string Describe(const std::optional<QRect>& r)
{
    if (!r)
        return "none";
    return std::to_string(r->x()) + "," + std::to_string(r->y()) + " " + std::to_string(r->width()) + "x"
        + std::to_string(r->height());
}

// What the last save wrote as the window's place: Left and Top.
std::pair<int, int> SavedPlace(const std::string& file)
{
    const TPrivateProfile saved(file);
    return { saved.ReadInteger("ZK AMP Window", "Left", -99999), saved.ReadInteger("ZK AMP Window", "Top", -99999) };
}

struct PlaceCase {
    const char* name;
    int left, top; // as saved
    // Where the outer rectangle ends up, on the screen's full geometry.
    std::function<QPoint(const QRect& outer, const QRect& screen)> expected;
};

class WindowPlace : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(DesktopSession::get().ready()) << DesktopSession::get().failure(); }
};

TEST_F(WindowPlace, TheTitleBarIsWithinReachAndTheWindowStaysWhereItWasFromRunToRun)
{
    // The suite's screen, whole.
    const std::string root = DesktopSession::get().x(QStringLiteral("xwininfo"), { "-root" });
    int width = 0, height = 0;
    const std::size_t w = root.find("Width:"), h = root.find("Height:");
    ASSERT_TRUE(w != std::string::npos && h != std::string::npos) << root;
    ASSERT_EQ(std::sscanf(root.c_str() + w, "Width: %d", &width), 1);
    ASSERT_EQ(std::sscanf(root.c_str() + h, "Height: %d", &height), 1);
    const QRect screen(0, 0, width, height);
    const PlaceCase cases[] = {
        { "on the screen", 500, 300, [](const QRect&, const QRect&) { return QPoint(500, 300); } },
        // What a run on Wayland saved: the inner edges at 0, 0.
        { "the title bar above the screen", -3, -30, [](const QRect&, const QRect&) { return QPoint(0, 0); } },
        { "at the top edge", 200, 0, [](const QRect&, const QRect&) { return QPoint(200, 0); } },
        // The design's fitting, with the frame: the whole window inside the screen.
        { "past the right and bottom edges", 5000, 4000,
            [](const QRect& outer, const QRect& s) {
                return QPoint(s.right() + 1 - outer.width(), s.bottom() + 1 - outer.height());
            } },
    };
    for (const PlaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir dir;
        const Player::Folders folders = Player::NewFolders(dir);
        const std::string settings = dir.write("home/.config/ZKApps.ini",
            crlf({ "[ZK AMP Window]", "Left=" + std::to_string(c.left), "Top=" + std::to_string(c.top) }));
        for (int run = 1; run <= 2; ++run) {
            SCOPED_TRACE("run " + std::to_string(run));
            Player player(folders);
            const std::string main = player.waitWindow(QStringLiteral("^ZK AMP"));
            ASSERT_FALSE(main.empty()) << player.errors().toStdString();
            // Looked at until it stands still where it belongs: the window manager takes
            // a window in in steps.
            std::optional<QRect> outer;
            QPoint expected;
            const bool there = waitFor([&] {
                outer = OuterRect(main);
                if (!outer)
                    return false;
                expected = c.expected(*outer, screen);
                return outer->topLeft() == expected;
            });
            EXPECT_TRUE(there) << "the window: " << Describe(outer) << ", wanted at " << expected.x() << ","
                               << expected.y();
            EXPECT_TRUE(outer && screen.contains(*outer)) << Describe(outer);
            ASSERT_TRUE(player.endsOn(SIGTERM));
            // Saved where it stands, so the next run opens it there again.
            EXPECT_EQ(SavedPlace(settings), std::make_pair(expected.x(), expected.y()));
        }
    }
}

// A compositor of the suite's own: Weston without a screen, its socket in the
// runtime folder given.
class Weston {
public:
    explicit Weston(const std::string& runtime)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime));
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        m_process.setProcessEnvironment(env);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        m_process.start(QStringLiteral("weston"),
            { QStringLiteral("--backend=headless-backend.so"), QStringLiteral("--socket=") + Socket(),
                QStringLiteral("--no-config"), QStringLiteral("--width=1024"), QStringLiteral("--height=768") });
        const std::string socket = runtime + "/" + Socket().toStdString();
        m_up = m_process.waitForStarted(20000) && waitFor([&] {
            struct stat st { };
            return m_process.state() == QProcess::Running && ::stat(socket.c_str(), &st) == 0;
        });
    }
    ~Weston()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(20000))
            m_process.kill();
    }
    Weston(const Weston&) = delete;
    Weston& operator=(const Weston&) = delete;

    static QString Socket() { return QStringLiteral("wayland-zkamp"); }
    bool Up() const { return m_up; }

private:
    QProcess m_process;
    bool m_up = false;
};

TEST_F(WindowPlace, OnWaylandThePlaceReadAtTheStartIsSavedBackAsItWas)
{
    const struct {
        int left, top;
    } places[] = { { 500, 300 }, { -3, -30 }, { 190, 103 } };
    for (const auto& place : places) {
        SCOPED_TRACE(std::to_string(place.left) + "," + std::to_string(place.top));
        const TempDir dir;
        const Player::Folders folders = Player::NewFolders(dir);
        const Weston weston(folders.runtime);
        ASSERT_TRUE(weston.Up()) << "weston cannot be started (scripts/setup installs it)";
        const std::string settings = dir.write("home/.config/ZKApps.ini",
            crlf({ "[ZK AMP Window]", "Left=" + std::to_string(place.left), "Top=" + std::to_string(place.top) }));
        Player player(folders, {}, { { "QT_QPA_PLATFORM", "wayland" }, { "WAYLAND_DISPLAY", Weston::Socket() } });
        // Up once it is on the bus, which it joins after its start-up.
        QDBusConnection bus = QDBusConnection::connectToBus(
            QString::fromStdString(DesktopSession::get().busAddress()), QStringLiteral("zk-window-place"));
        const bool up = waitFor([&] {
            const auto owner = bus.interface()->servicePid(QStringLiteral("org.mpris.MediaPlayer2.zkamp"));
            return owner.isValid() && owner.value() == player.pid();
        });
        QDBusConnection::disconnectFromBus(QStringLiteral("zk-window-place"));
        ASSERT_TRUE(up) << player.errors().toStdString();
        ASSERT_TRUE(player.endsOn(SIGTERM));
        EXPECT_EQ(SavedPlace(settings), std::make_pair(place.left, place.top));
    }
}

} // namespace
