// The player's own volume as the desktop sets it: playerctl, on the suite's session
// bus, sets the real program's Volume while a tone plays, and what SDL's disk driver
// writes from then on is the tone at half on a desktop mixer's scale, an eighth of its
// samples; the wheel over the display panel moves it on, and the settings file keeps it.
#include "DesktopSession.h"

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// The output's format: the tone's own, 44.1 kHz stereo, 16-bit.
constexpr std::int64_t kBytesPerSecond = 44100 * 4;

std::int64_t fileSize(const std::string& path)
{
    struct stat st { };
    return ::stat(path.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
}

struct Peaks {
    int left = 0;
    int right = 0;
};

// The largest magnitude of each channel's samples in bytes [from, from + count) of the
// output, read while the program still writes after them.
Peaks peaksOf(const std::string& path, std::int64_t from, std::int64_t count)
{
    from -= from % 4;
    std::ifstream in(path, std::ios::binary);
    in.seekg(from);
    std::string bytes(static_cast<std::size_t>(count), '\0');
    in.read(bytes.data(), count);
    Peaks peaks;
    for (std::size_t i = 0; i + 4 <= static_cast<std::size_t>(in.gcount()); i += 4) {
        std::int16_t left, right;
        std::memcpy(&left, &bytes[i], 2);
        std::memcpy(&right, &bytes[i + 2], 2);
        peaks.left = std::max(peaks.left, std::abs(int(left)));
        peaks.right = std::max(peaks.right, std::abs(int(right)));
    }
    return peaks;
}

double Volume()
{
    const std::string text = Playerctl({ QStringLiteral("volume") });
    return text.empty() ? -1.0 : std::strtod(text.c_str(), nullptr);
}

} // namespace

TEST(SessionVolume, PlayerctlVolumeHalvesTheOutputOnTheMixersScaleAndTheWheelMovesItOn)
{
    ASSERT_TRUE(PlayerctlReady());

    // Half a minute of the tone (left 440 Hz at 1/2, right 660 Hz at 1/4 of full scale):
    // the one-second fixture, which has no info frame, thirty times over.
    const TempDir dir;
    const Player::Folders folders = Player::NewFolders(dir);
    std::string song;
    for (int i = 0; i < 30; ++i)
        song += fixture("tone44s_noinfo.mp3");
    dir.write("Music/A/01.mp3", song);
    const std::string output = dir.at("out.raw");
    Player player(folders, { QString::fromStdString(dir.at("Music")) },
        { { "SDL_AUDIODRIVER", "disk" }, { "SDL_DISKAUDIOFILE", QString::fromStdString(output) } });
    ASSERT_TRUE(waitFor([&] { return Playerctl({ QStringLiteral("status") }) == "Stopped"; }))
        << player.errors().toStdString();
    EXPECT_EQ(Volume(), 1.0);

    Playerctl({ QStringLiteral("play") });
    ASSERT_TRUE(waitFor([&] { return Playerctl({ QStringLiteral("status") }) == "Playing"; }));
    // Two seconds at full volume, after the tone's first second. The tone repeats with
    // each copy, a little more than a second of sound, so two seconds hold its peaks.
    const std::int64_t span = 2 * kBytesPerSecond;
    ASSERT_TRUE(waitFor([&] { return fileSize(output) >= kBytesPerSecond; }));
    const std::int64_t fullFrom = fileSize(output);
    ASSERT_TRUE(waitFor([&] { return fileSize(output) >= fullFrom + span; }));
    const Peaks full = peaksOf(output, fullFrom, span);
    ASSERT_NEAR(full.left, 16384, 2000) << "the left tone at half of full scale";
    ASSERT_NEAR(full.right, 8192, 1000) << "the right tone at a quarter";

    int code = -1;
    Playerctl({ QStringLiteral("volume"), QStringLiteral("0.5") }, &code);
    ASSERT_EQ(code, 0);
    ASSERT_TRUE(waitFor([&] { return Volume() == 0.5; })) << Volume();
    // Set once the player tells it; what the output had made before may still reach
    // the file: a tenth of a second of it is passed over.
    const std::int64_t halfFrom = fileSize(output) + kBytesPerSecond / 10;
    ASSERT_TRUE(waitFor([&] { return fileSize(output) >= halfFrom + span; }));
    const Peaks half = peaksOf(output, halfFrom, span);
    EXPECT_NEAR(half.left, full.left / 8, 2);
    EXPECT_NEAR(half.right, full.right / 8, 2);
    EXPECT_EQ(Playerctl({ QStringLiteral("status") }), "Playing");

    // One notch of the wheel away from the user over the display panel: 55 %.
    const std::string window = player.waitWindow(QStringLiteral("^ZK AMP"));
    ASSERT_FALSE(window.empty());
    const DesktopSession& session = DesktopSession::get();
    session.x(QStringLiteral("xdotool"), { "windowactivate", "--sync", QString::fromStdString(window) });
    session.x(QStringLiteral("xdotool"), { "mousemove", "--window", QString::fromStdString(window), "100", "20" });
    session.x(QStringLiteral("xdotool"), { "click", "4" });
    EXPECT_TRUE(waitFor([&] { return Volume() == 0.55; })) << Volume();

    // The settings file keeps it.
    ASSERT_TRUE(player.endsOn(SIGTERM));
    const std::string saved = readFile(folders.windir + "/ZKApps.ini");
    EXPECT_NE(saved.find("[ZK AMP Options]"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\r\nVolume=55\r\n"), std::string::npos) << saved;
}
