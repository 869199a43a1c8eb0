#include "SoundServer.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sstream>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

using namespace std::chrono_literals;

// How long the server may take to come up, or to end, on a busy machine.
constexpr auto kServerLimit = 60s;

// The process's environment with some names replaced or removed: each entry of `set` is
// "NAME=value" (it replaces NAME), or "NAME" alone (NAME is removed).
std::vector<std::string> environmentWith(const std::vector<std::string>& set)
{
    auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const bool replaced = std::any_of(set.begin(), set.end(), [&](const std::string& s) { return nameOf(s) == nameOf(entry); });
        if (!replaced)
            env.push_back(entry);
    }
    for (const std::string& s : set)
        if (s.find('=') != std::string::npos)
            env.push_back(s);
    return env;
}

std::vector<char*> pointers(std::vector<std::string>& strings)
{
    std::vector<char*> out;
    for (std::string& s : strings)
        out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// Starts a program; the child ends when this process does (it is never left behind).
// Output goes to logPath (appended), or nowhere. -1 when it could not be started.
pid_t spawn(std::vector<std::string> argv, std::vector<std::string> env, const std::string& logPath = {})
{
    // Everything the child needs is made before the fork: after it only calls that are safe
    // in a child of a threaded process.
    std::vector<char*> args = pointers(argv);
    std::vector<char*> envp = pointers(env);
    const std::string out = logPath.empty() ? "/dev/null" : logPath;
    const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const int inFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (outFd < 0 || inFd < 0) {
        if (outFd >= 0)
            ::close(outFd);
        if (inFd >= 0)
            ::close(inFd);
        return -1;
    }
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            _exit(127);
        ::dup2(inFd, 0);
        ::dup2(outFd, 1);
        ::dup2(outFd, 2);
        ::execvpe(args[0], args.data(), envp.data());
        _exit(127);
    }
    ::close(outFd);
    ::close(inFd);
    return pid;
}

// Waits for the child to end within the limit; its wait status, or -1 when it still runs.
int waitEnd(pid_t pid, std::chrono::milliseconds limit)
{
    const auto until = SteadyClock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid)
            return status;
        if (r < 0 && errno != EINTR)
            return -1;
        if (SteadyClock::now() >= until)
            return -1;
        std::this_thread::sleep_for(5ms);
    }
}

// Ends a child of ours: SIGTERM, then SIGKILL if it does not go.
void endChild(pid_t pid)
{
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    if (waitEnd(pid, kServerLimit) != -1)
        return;
    ::kill(pid, SIGKILL);
    waitEnd(pid, kServerLimit);
}

bool socketTakesClients(const std::string& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

} // namespace

bool onPath(const std::string& program)
{
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0)
            return true;
    return false;
}

int runProgram(const std::vector<std::string>& argv, std::chrono::milliseconds limit)
{
    const pid_t pid = spawn(argv, environmentWith({}));
    if (pid < 0)
        return -1;
    const int status = waitEnd(pid, limit);
    if (status == -1) {
        ::kill(pid, SIGKILL);
        waitEnd(pid, kServerLimit);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// ---- the server ---------------------------------------------------------------------

SoundServer::SoundServer(Starting starting)
{
    m_runtime = m_dir.mkdir("run");
    ::chmod(m_runtime.c_str(), 0700);
    m_home = m_dir.mkdir("home");
    m_socket = m_runtime + "/native";
    m_address = "unix:" + m_socket;
    m_logPath = m_dir.at("server.log");
    if (starting == Starting::Now)
        start();
}

bool SoundServer::start()
{
    stop();
    m_ok = false;
    m_failure.clear();
    // The sink is loaded before the protocol: once the socket takes clients, it is there.
    // No memfd transport: the server passes a player's memfd blocks on to the monitor's
    // recorder, and on a busy machine that fails inside the server ("Cannot send block
    // reference with non-registered memfd ID", PulseAudio's issue 824) and then kills it on an
    // assertion; blocks over POSIX shared memory or the socket reach both clients whole.
    std::vector<std::string> argv { "pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit", "-n",
        "--use-pid-file=no", "--enable-memfd=no", "--log-level=notice", "--log-target=stderr",
        std::string("--load=module-null-sink sink_name=") + kSink
            + " format=s16le rate=44100 channels=2 norewinds=1",
        "--load=module-native-protocol-unix auth-anonymous=1 socket=" + m_socket };
    // Its own runtime folder and home (its cookie and state go there), and no desktop to
    // announce itself on: no session bus, no X display that would start one.
    std::vector<std::string> env = environmentWith({ "XDG_RUNTIME_DIR=" + m_runtime,
        "PULSE_RUNTIME_PATH=" + m_runtime + "/pulse", "HOME=" + m_home, "XDG_CONFIG_HOME=" + m_home + "/.config",
        "DBUS_SESSION_BUS_ADDRESS=disabled:", "DISPLAY", "WAYLAND_DISPLAY", "PULSE_SERVER" });
    m_pid = spawn(argv, env, m_logPath);
    if (m_pid < 0) {
        m_failure = "pulseaudio could not be started";
        return false;
    }
    const auto until = SteadyClock::now() + kServerLimit;
    while (!socketTakesClients(m_socket)) {
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            m_failure = "pulseaudio ended before it took clients; it said:\n" + log();
            return false;
        }
        if (SteadyClock::now() >= until) {
            stop();
            m_failure = "pulseaudio did not take clients within a minute; it said:\n" + log();
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    m_ok = true;
    return true;
}

void SoundServer::pause()
{
    if (m_pid > 0 && ::kill(m_pid, SIGSTOP) == 0)
        m_paused = true;
}

void SoundServer::resume()
{
    if (m_pid > 0)
        ::kill(m_pid, SIGCONT);
    m_paused = false;
}

void SoundServer::kill()
{
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGKILL);
    waitEnd(m_pid, kServerLimit);
    m_pid = -1;
    m_paused = false;
    m_ok = false;
}

SoundServer::~SoundServer()
{
    stop();
}

void SoundServer::stop()
{
    // A stopped process takes no SIGTERM until it runs again.
    if (m_paused)
        resume();
    endChild(m_pid);
    m_pid = -1;
}

std::string SoundServer::log() const
{
    return readFile(m_logPath);
}

// ---- the recorder -------------------------------------------------------------------

struct MonitorRecorder::Impl {
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;

    // Written on the main loop's thread, read by the test's.
    mutable std::mutex mutex;
    mutable std::condition_variable grew;
    std::string data;
    std::string problem;
    bool recording = false;
    // The server's clock of the stream: at each moment noted, the time of the recorded
    // stream that the sink played then.
    struct Tick {
        SteadyClock::time_point at;
        pa_usec_t played;
        pa_usec_t sinkLatency;
    };
    std::vector<Tick> clock;
    bool timingAsked = false; // on the main loop's thread only

    void fail(const std::string& why)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (problem.empty())
            problem = why;
        grew.notify_all();
    }

    // Waits on the main loop (its lock held) until pred holds or the context or stream failed.
    template <typename Pred> bool waitLoop(Pred pred)
    {
        for (;;) {
            if (pred())
                return true;
            if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context)))
                return false;
            if (stream && !PA_STREAM_IS_GOOD(pa_stream_get_state(stream)))
                return false;
            pa_threaded_mainloop_wait(loop);
        }
    }

    static void contextState(pa_context*, void* self)
    {
        pa_threaded_mainloop_signal(static_cast<Impl*>(self)->loop, 0);
    }

    static void streamState(pa_stream* s, void* self)
    {
        auto* m = static_cast<Impl*>(self);
        if (pa_stream_get_state(s) == PA_STREAM_FAILED)
            m->fail(std::string("the recording failed: ") + pa_strerror(pa_context_errno(m->context)));
        pa_threaded_mainloop_signal(m->loop, 0);
    }

    static void overflow(pa_stream*, void* self)
    {
        static_cast<Impl*>(self)->fail("the recording overflowed: the server dropped some of it");
    }

    // The server's answer to a request for the stream's timing. The stream's time now, as
    // libpulse reckons it from that answer (the server's count of the recorded stream, its
    // delay to the client, less the sink's latency for a monitor), without any smoothing:
    // libpulse's interpolation fits a rate of its own that a loaded machine can throw off
    // by several per cent.
    static void timed(pa_stream* s, int success, void* self)
    {
        auto* m = static_cast<Impl*>(self);
        m->timingAsked = false;
        pa_usec_t played = 0;
        const SteadyClock::time_point now = SteadyClock::now();
        const pa_timing_info* timing = pa_stream_get_timing_info(s);
        if (success && timing && pa_stream_get_time(s, &played) == 0) {
            std::lock_guard<std::mutex> lock(m->mutex);
            m->clock.push_back({ now, played, timing->sink_usec });
        }
    }

    static void readable(pa_stream* s, size_t, void* self)
    {
        auto* m = static_cast<Impl*>(self);
        for (;;) {
            const void* bytes = nullptr;
            size_t n = 0;
            if (pa_stream_peek(s, &bytes, &n) < 0) {
                m->fail("the recording could not be read");
                return;
            }
            if (n == 0)
                break;
            if (!bytes) {
                m->fail("the recording has a hole");
            } else {
                std::lock_guard<std::mutex> lock(m->mutex);
                m->data.append(static_cast<const char*>(bytes), n);
            }
            pa_stream_drop(s);
        }
        // A fresh timing of the stream now and then, one at a time.
        if (!m->timingAsked) {
            if (pa_operation* op = pa_stream_update_timing_info(s, &Impl::timed, m)) {
                m->timingAsked = true;
                pa_operation_unref(op);
            }
        }
        m->grew.notify_all();
    }
};

MonitorRecorder::MonitorRecorder(const SoundServer& server)
    : m(std::make_unique<Impl>())
{
    m->loop = pa_threaded_mainloop_new();
    if (!m->loop) {
        m->fail("libpulse has no main loop");
        return;
    }
    m->context = pa_context_new(pa_threaded_mainloop_get_api(m->loop), "zkamp-test-recorder");
    pa_context_set_state_callback(m->context, &Impl::contextState, m.get());
    pa_threaded_mainloop_lock(m->loop);
    pa_threaded_mainloop_start(m->loop);
    if (pa_context_connect(m->context, server.address().c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0
        || !m->waitLoop([&] { return pa_context_get_state(m->context) == PA_CONTEXT_READY; })) {
        m->fail(std::string("the recorder could not connect: ") + pa_strerror(pa_context_errno(m->context)));
        pa_threaded_mainloop_unlock(m->loop);
        return;
    }
    const pa_sample_spec format { PA_SAMPLE_S16LE, kSinkRate, kSinkChannels };
    m->stream = pa_stream_new(m->context, "monitor", &format, nullptr);
    pa_stream_set_state_callback(m->stream, &Impl::streamState, m.get());
    pa_stream_set_read_callback(m->stream, &Impl::readable, m.get());
    pa_stream_set_overflow_callback(m->stream, &Impl::overflow, m.get());
    // Fragments of 20 ms, each followed by a request for the server's timing of the stream
    // (see timed()). Neither the flags nor the size ask the sink for a shorter latency than
    // the engine's stream does.
    pa_buffer_attr attr {};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = attr.prebuf = attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(kSinkBytesPerSecond / 50);
    const std::string monitor = std::string(SoundServer::kSink) + ".monitor";
    if (pa_stream_connect_record(m->stream, monitor.c_str(), &attr,
            static_cast<pa_stream_flags_t>(PA_STREAM_DONT_MOVE | PA_STREAM_NOT_MONOTONIC))
            < 0
        || !m->waitLoop([&] { return pa_stream_get_state(m->stream) == PA_STREAM_READY; })) {
        m->fail(std::string("the recording could not start: ") + pa_strerror(pa_context_errno(m->context)));
        pa_threaded_mainloop_unlock(m->loop);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m->mutex);
        m->recording = true;
    }
    pa_threaded_mainloop_unlock(m->loop);
}

MonitorRecorder::~MonitorRecorder()
{
    finish();
    if (m->loop) {
        pa_threaded_mainloop_lock(m->loop);
        if (m->context) {
            pa_context_disconnect(m->context);
            pa_context_unref(m->context);
            m->context = nullptr;
        }
        pa_threaded_mainloop_unlock(m->loop);
        pa_threaded_mainloop_stop(m->loop);
        pa_threaded_mainloop_free(m->loop);
    }
}

bool MonitorRecorder::ok() const
{
    std::lock_guard<std::mutex> lock(m->mutex);
    return m->recording && m->problem.empty();
}

std::string MonitorRecorder::failure() const
{
    std::lock_guard<std::mutex> lock(m->mutex);
    return m->problem;
}

size_t MonitorRecorder::size() const
{
    std::lock_guard<std::mutex> lock(m->mutex);
    return m->data.size();
}

bool MonitorRecorder::waitSize(size_t bytes, std::chrono::milliseconds limit) const
{
    std::unique_lock<std::mutex> lock(m->mutex);
    return m->grew.wait_for(lock, limit, [&] { return m->data.size() >= bytes || !m->problem.empty(); })
        && m->data.size() >= bytes;
}

std::string MonitorRecorder::finish()
{
    if (m->loop && m->stream) {
        pa_threaded_mainloop_lock(m->loop);
        pa_stream_disconnect(m->stream);
        pa_stream_unref(m->stream);
        m->stream = nullptr;
        pa_threaded_mainloop_unlock(m->loop);
    }
    std::lock_guard<std::mutex> lock(m->mutex);
    m->recording = false;
    return m->data;
}

int64_t MonitorRecorder::playedAt(SteadyClock::time_point at) const
{
    // The sink plays at its rate, so each note says when it played the recording's first
    // byte; the median of the notes nearest the moment leaves out the few that a loaded
    // machine made late.
    std::vector<std::pair<SteadyClock::duration, double>> notes; // distance, start
    {
        std::lock_guard<std::mutex> lock(m->mutex);
        for (const Impl::Tick& t : m->clock)
            if (t.played != 0)
                notes.emplace_back(std::chrono::abs(t.at - at),
                    std::chrono::duration<double>(t.at.time_since_epoch()).count() - static_cast<double>(t.played) / 1e6);
    }
    if (notes.empty())
        return -1;
    const size_t n = std::min<size_t>(notes.size(), 9);
    std::partial_sort(notes.begin(), notes.begin() + static_cast<std::ptrdiff_t>(n), notes.end(),
        [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<double> starts;
    for (size_t i = 0; i < n; ++i)
        starts.push_back(notes[i].second);
    std::nth_element(starts.begin(), starts.begin() + static_cast<std::ptrdiff_t>(n / 2), starts.end());
    const double seconds = std::chrono::duration<double>(at.time_since_epoch()).count() - starts[n / 2];
    const auto frames = static_cast<int64_t>(std::floor(seconds * kSinkRate));
    return std::max<int64_t>(0, frames) * static_cast<int64_t>(kSinkFrameBytes);
}

double MonitorRecorder::sinkLatencyMs() const
{
    std::lock_guard<std::mutex> lock(m->mutex);
    std::vector<double> ms;
    for (const Impl::Tick& t : m->clock)
        ms.push_back(static_cast<double>(t.sinkLatency) / 1000);
    if (ms.empty())
        return 0;
    std::nth_element(ms.begin(), ms.begin() + static_cast<std::ptrdiff_t>(ms.size() / 2), ms.end());
    return ms[ms.size() / 2];
}

SinkState MonitorRecorder::sink() const
{
    SinkState state;
    if (!m->loop || !m->context)
        return state;
    struct Query {
        Impl* m;
        SinkState* state;
        bool done = false;
    } query { m.get(), &state };
    pa_threaded_mainloop_lock(m->loop);
    pa_operation* op = pa_context_get_sink_info_by_name(
        m->context, SoundServer::kSink,
        [](pa_context*, const pa_sink_info* info, int eol, void* q) {
            auto* query = static_cast<Query*>(q);
            if (eol) {
                query->done = true;
                pa_threaded_mainloop_signal(query->m->loop, 0);
                return;
            }
            char text[PA_SAMPLE_SPEC_SNPRINT_MAX];
            query->state->found = true;
            query->state->format = pa_sample_spec_snprint(text, sizeof text, &info->sample_spec);
            query->state->volume = pa_cvolume_max(&info->volume);
            query->state->muted = info->mute != 0;
        },
        &query);
    if (op) {
        m->waitLoop([&] { return query.done; });
        pa_operation_unref(op);
    }
    pa_threaded_mainloop_unlock(m->loop);
    return state;
}

std::vector<ServerStream> serverStreams(const SoundServer& server)
{
    struct Query {
        pa_threaded_mainloop* loop = nullptr;
        std::vector<ServerStream> streams;
        bool done = false;
    } q;
    q.loop = pa_threaded_mainloop_new();
    if (!q.loop)
        return {};
    pa_context* context = pa_context_new(pa_threaded_mainloop_get_api(q.loop), "zkamp-test-mixer");
    pa_context_set_state_callback(
        context, [](pa_context*, void* loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0); },
        q.loop);
    pa_threaded_mainloop_lock(q.loop);
    pa_threaded_mainloop_start(q.loop);
    // A server that does not answer leaves the question unanswered: the caller's deadline
    // decides, not this wait.
    const auto until = SteadyClock::now() + 10s;
    auto waitFor = [&](auto pred) {
        while (!pred() && PA_CONTEXT_IS_GOOD(pa_context_get_state(context)) && SteadyClock::now() < until) {
            pa_threaded_mainloop_unlock(q.loop);
            std::this_thread::sleep_for(2ms);
            pa_threaded_mainloop_lock(q.loop);
        }
        return pred();
    };
    if (pa_context_connect(context, server.address().c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0
        && waitFor([&] { return pa_context_get_state(context) == PA_CONTEXT_READY; })) {
        pa_operation* op = pa_context_get_sink_input_info_list(
            context,
            [](pa_context*, const pa_sink_input_info* info, int eol, void* self) {
                auto* query = static_cast<Query*>(self);
                if (eol) {
                    query->done = true;
                    return;
                }
                ServerStream s;
                s.index = info->index;
                const char* name = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_NAME);
                s.application = name ? name : "";
                s.volume = pa_cvolume_max(&info->volume);
                s.muted = info->mute != 0;
                query->streams.push_back(s);
            },
            &q);
        if (op) {
            waitFor([&] { return q.done; });
            pa_operation_unref(op);
        }
    }
    pa_context_disconnect(context);
    pa_context_unref(context);
    pa_threaded_mainloop_unlock(q.loop);
    pa_threaded_mainloop_stop(q.loop);
    pa_threaded_mainloop_free(q.loop);
    return q.done ? q.streams : std::vector<ServerStream>();
}

std::optional<ServerStream> programStream(const SoundServer& server)
{
    for (const ServerStream& s : serverStreams(server))
        if (s.application == "ZK AMP")
            return s;
    return std::nullopt;
}
