#pragma once
// A PulseAudio server of the suite's own and a recorder of what its one output plays.
//
// The server runs with a private runtime folder, home and socket, loads nothing but its
// native protocol on that socket and one null sink, and ends with the object (or with the
// suite's process, should that die first). The sink has a fixed format, 16-bit stereo at
// 44.1 kHz, the format the engine plays the suite's songs at, so that nothing is converted
// or resampled on the way, and it never rewinds: what it has mixed is final. (A null sink
// that rewinds mixes a stream that starts into what it had mixed ahead, and its monitor,
// which recorded that already, loses or garbles the new stream's first milliseconds.) So
// the monitor records exactly what the sink played. No client of the user's server is
// touched: the engine and the recorder are pointed at this one by address (PULSE_SERVER),
// which also keeps libpulse from starting a server of its own.
#include "TempDir.h"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using SteadyClock = std::chrono::steady_clock;

// The null sink's format, and the bytes of one second of it.
constexpr int kSinkRate = 44100;
constexpr int kSinkChannels = 2;
constexpr size_t kSinkFrameBytes = 4;
constexpr size_t kSinkBytesPerSecond = kSinkRate * kSinkFrameBytes;

// Whether a program of that name is on the PATH.
bool onPath(const std::string& program);

// Runs a program to its end; its exit code, -1 when it could not be started, was killed,
// or outlived the limit (it is killed then).
int runProgram(const std::vector<std::string>& argv, std::chrono::milliseconds limit = std::chrono::seconds(120));

class SoundServer {
public:
    static constexpr const char* kSink = "zkamp_test";

    // Later: the folders and the address are made, and the server waits for start(), so
    // that a client can be pointed at a server that is not up yet.
    enum class Starting { Now, Later };
    // Starts the server and waits until it takes clients. ok() says whether it did;
    // failure() why not, with what the server logged.
    explicit SoundServer(Starting starting = Starting::Now);
    ~SoundServer();
    SoundServer(const SoundServer&) = delete;
    SoundServer& operator=(const SoundServer&) = delete;

    bool ok() const { return m_ok; }
    const std::string& failure() const { return m_failure; }
    // The address clients connect to ("unix:" and the socket's path).
    const std::string& address() const { return m_address; }
    // What the server logged so far.
    std::string log() const;

    // Starts the server (again, after kill()) on the same socket and waits until it takes
    // clients; false with the reason in failure().
    bool start();
    // Stops the process (SIGSTOP): its socket is there and takes connections, and nothing
    // answers them until resume() (SIGCONT).
    void pause();
    void resume();
    // Kills the process (SIGKILL) as a crash would: its socket is left behind, refusing.
    void kill();
    pid_t pid() const { return m_pid; }

private:
    void stop();

    TempDir m_dir;
    std::string m_address;
    std::string m_logPath;
    std::string m_socket;
    std::string m_runtime;
    std::string m_home;
    pid_t m_pid = -1;
    bool m_paused = false;
    bool m_ok = false;
    std::string m_failure;
};

// A playback stream (sink input) as the server describes it: what a desktop's mixer shows.
struct ServerStream {
    uint32_t index = 0;
    std::string application; // its application.name
    uint32_t volume = 0; // the loudest channel's volume; 65536 is 100 %
    bool muted = false;
};

// The server's playback streams now; empty when it cannot be asked.
std::vector<ServerStream> serverStreams(const SoundServer& server);
// The player's stream (its application is "ZK AMP"); none while it has none.
std::optional<ServerStream> programStream(const SoundServer& server);

// The sink as the server describes it.
struct SinkState {
    bool found = false;
    std::string format; // "s16le 2ch 44100Hz"
    uint32_t volume = 0; // the loudest channel's volume; 65536 is 100 %
    bool muted = false;
};

// Records the sink's monitor from its construction to its end, and keeps the server's
// clock of it: which byte of the recording the sink plays at a given moment. A null sink's
// mixing runs ahead of its play by its latency, and the recording comes in fragments, so
// the moment a byte arrives says little; the server's timing of the stream (the recorded
// stream's time less the sink's latency, which libpulse reports for a monitor) says when
// the sink played it. That timing is why the recording goes through libpulse and not
// through parec, whose pipe tells only when the bytes arrived.
class MonitorRecorder {
public:
    explicit MonitorRecorder(const SoundServer& server);
    ~MonitorRecorder();
    MonitorRecorder(const MonitorRecorder&) = delete;
    MonitorRecorder& operator=(const MonitorRecorder&) = delete;

    bool ok() const;
    // Why the recording failed or is not exact (a hole, an overflow, a lost connection).
    std::string failure() const;
    // The bytes recorded so far.
    size_t size() const;
    // Waits until the recording holds at least `bytes`; false when it did not come in time.
    bool waitSize(size_t bytes, std::chrono::milliseconds limit = std::chrono::seconds(30)) const;
    // Ends the recording and returns it.
    std::string finish();
    // The byte of the recording that the sink played at `at` (whole sample frames, counted
    // from the recording's first byte); -1 when the server's clock of the stream is not
    // known yet.
    int64_t playedAt(SteadyClock::time_point at) const;

    // The sink's format and volume.
    SinkState sink() const;
    // The sink's latency while it recorded (the median): how far its mixing ran ahead of
    // its play.
    double sinkLatencyMs() const;

    struct Impl;

private:
    std::unique_ptr<Impl> m;
};
