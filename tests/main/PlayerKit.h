#pragma once
// Helpers for driving the real main window with sound: albums made from the audio
// fixtures, a long silent song built in code, waits on the real event loop, a
// settings file of each test's own, and fixtures whose window is shown, so that its
// engine runs (on SDL's dummy driver).
#include "AudioTestKit.h"
#include "ScopedEnv.h"
#include "TempDir.h"
#include "UFormMain.h"

#include <QStringList>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QLabel;

// The bytes of a file of tests/data/audio.
std::string fixtureBytes(const std::string& name);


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

// Points windir at a scratch folder of its own for as long as it lives and fixes
// the settings file's name from it, as a new run of the program would; afterwards
// both are put back. Windows made meanwhile read and write ZKApps.ini there.
class SettingsFolder {
public:
    SettingsFolder();
    ~SettingsFolder();
    SettingsFolder(const SettingsFolder&) = delete;
    SettingsFolder& operator=(const SettingsFolder&) = delete;

    // The settings file's full path.
    const std::string& file() const { return m_file; }
    // Writes the settings file with exactly these bytes.
    void write(std::string_view bytes) const;
    // The settings file's bytes; empty when it cannot be read.
    std::string read() const;
    // The value of a key as the program reads it, or def when it is missing.
    std::string value(std::string_view section, std::string_view key, std::string_view def = "<none>") const;

private:
    TempDir m_dir;
    ScopedEnv m_windir;
    // The name in use before, put back at the end.
    std::string m_outerFile;
    std::string m_file;
};

// The lines joined, each ended by CRLF, as the program writes them.
std::string crlf(std::initializer_list<std::string> lines);

// A shown main window with its engine started, a scratch folder for albums and a
// settings file of its own.
class PlayerTest : public ::testing::Test {
protected:
    SettingsFolder settings;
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

// A main window started on a settings file the test wrote first. Every song the
// window opens is recorded, so a test sees each open, not just the last one.
class StartupTest : public ::testing::Test {
protected:
    SettingsFolder settings;
    TempDir dir;
    std::unique_ptr<TFormMain> form;
    // (album, song) of each open, in order.
    std::vector<std::pair<int, int>> opened;
    // Each jump of the position the player core told of, from the start-up on.
    std::vector<std::int64_t> jumps;

    void TearDown() override;
    // Makes a new window, replacing any before it, and shows it, which runs the
    // start-up. The countdown is short.
    void start();
    // The song the lists select, as album and song index.
    std::pair<int, int> selected() const;
};
