#pragma once
// The settings file's writer: a thread of its own that carries out the saves handed
// to it, so that the slow part of a save (the new file's flush to the disk, the
// rename and the folder's flush) never holds up the thread that asked for it.
//
// A save is a function run on the writer's thread. The player's saves read the file
// as it is at that moment, write its three sections into that text and replace the
// file (SaveSettingsFile): the read, the change and the write are one step of the
// writer, so a save can never start from a file that an earlier save is still
// about to replace, and other programs' sections are kept as they stand right
// before the write.
//
// Order: saves run one at a time, in the order they were handed over. A save that
// is still waiting when a newer one is handed over is dropped, since the newer one
// writes all that the older one would have: while one save writes, any number of
// newer ones make one write after it, of the newest. The file thus only ever goes
// from one whole state to a later one, never back to an older one, and each write
// replaces the file atomically (TPrivateProfile::Save).
//
// Failures: a save handed over by Write throws its error to the caller of Write. A
// failure of a save handed over by Post is told to the failure report, on the
// writer's thread, before the save counts as done; the report may pass it on to
// another thread, never show it itself.
//
// Threads: all calls may come from any thread; the player makes them on its UI
// thread. The thread starts with the first save handed over, and the destructor
// carries out what is still waiting before it ends the thread, so that the file
// holds the last state handed over once the writer is gone.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class TSettingsWriter {
public:
    using Save = std::function<void()>;
    // A save handed over by Post failed: its number and its error's text.
    using FailureReport = std::function<void(std::uint64_t number, const std::string& text)>;

    TSettingsWriter() = default;
    ~TSettingsWriter();
    TSettingsWriter(const TSettingsWriter&) = delete;
    TSettingsWriter& operator=(const TSettingsWriter&) = delete;

    // Where the failures of posted saves go; set it before the first Post.
    void SetFailureReport(FailureReport report);

    // Hands save over and returns at once with its number; numbers count from 1, in
    // the order saves are handed over (Write's included).
    std::uint64_t Post(Save save);
    // Hands save over and returns once it has run, after every save handed over
    // before it. Its error is thrown here, on the caller's thread, and not told to
    // the failure report.
    void Write(Save save);
    // Returns once every save handed over so far has run or been dropped for a
    // newer one (whose failure report, if any, has then been made).
    void Finish();

    // How many saves were handed over, and how many of them have run (failed ones
    // included; dropped ones not).
    std::uint64_t HandedOver() const;
    std::uint64_t Run() const;

    // For tests. While held, the writer stops with each save it takes up, before
    // running it, until Release, or for as long as a caller waits in Write or
    // Finish, so that holding the writer never blocks a caller that waits for it.
    // WaitUntilHeld returns true once a save waits so, false when none does within
    // limit.
    void Hold();
    void Release();
    bool WaitUntilHeld(std::chrono::milliseconds limit);

private:
    struct Job {
        Save save;
        std::uint64_t number = 0;
        // Where Write waits for the save's error; null for a posted save.
        std::shared_ptr<std::exception_ptr> error;
    };

    std::uint64_t hand(Save save, std::shared_ptr<std::exception_ptr> error);
    void waitUntilDone(std::unique_lock<std::mutex>& lock, std::uint64_t number);
    void loop();

    mutable std::mutex m_mutex;
    // The writer waits here for work and for the hold to end.
    std::condition_variable m_work;
    // Callers wait here for saves to finish, tests for a held save.
    std::condition_variable m_progress;
    std::thread m_thread;
    FailureReport m_report;
    std::unique_ptr<Job> m_waiting;
    std::uint64_t m_handedOver = 0;
    // The number of the last save that ran or was dropped: every save up to it is
    // done with.
    std::uint64_t m_done = 0;
    std::uint64_t m_run = 0;
    int m_callersWaiting = 0;
    bool m_held = false;
    bool m_holding = false;
    bool m_stopping = false;
};
