#pragma once
// Helpers for driving the real main window with sound: albums made from the audio
// fixtures, a long silent song built in code, waits on the real event loop, and a
// fixture whose window is shown, so that its engine runs (on SDL's dummy driver).
#include "TempDir.h"
#include "UFormMain.h"

#include <QStringList>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QLabel;

// The bytes of a file of tests/data/audio.
std::string fixtureBytes(const std::string& name);

// An MPEG 1 Layer III file of `frames` silent frames at 48 kHz stereo, 32 kbit/s:
// 96 bytes and 1152 sample frames (4,608 PCM bytes) each.
std::string silentLayer3(int frames);
constexpr std::int64_t kSilentFramePcmBytes = 1152 * 4;

// Runs the event loop, really waiting between events as the program does, until pred
// holds or limitMs have passed; true if it held. The window's idle-time rules run
// in it as they do in the program.
bool waitFor(const std::function<bool()>& pred, int limitMs = 20000);

// Records every text a label shows when it is painted, including the paints that
// happen while the UI thread is blocked (the countdown).
class PaintedTexts {
public:
    explicit PaintedTexts(QLabel* label);
    ~PaintedTexts();
    PaintedTexts(const PaintedTexts&) = delete;
    PaintedTexts& operator=(const PaintedTexts&) = delete;
    const QStringList& texts() const;

private:
    struct Filter;
    std::unique_ptr<Filter> m_filter;
};

// A shown main window with its engine started, and a scratch folder for albums.
class PlayerTest : public ::testing::Test {
protected:
    TempDir dir;
    std::unique_ptr<TFormMain> form;

    void SetUp() override;
    void TearDown() override;

    // Copies fixtures into the scratch folder: each pair is a path below it and the
    // name of the fixture file. Returns the full paths.
    std::vector<std::string> addFiles(const std::vector<std::pair<std::string, std::string>>& files);
    // Loads the folder below the scratch folder into the window, as Load does.
    void load(const std::string& rel = "Music");
    // The engine's position and length of the open stream.
    std::int64_t position() const;
    std::int64_t length() const;
    // The song the lists select, as album and song index.
    std::pair<int, int> selected() const;
    // Runs a command the way its key does: only when enabled, after the rules ran.
    void run(QAction* action);
};
