#include "AudioTestKit.h"

#include "Bass.h"
#include "Decoder.h"
#include "FileReader.h"

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <mpg123.h>
#include <mutex>
#include <poll.h>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

std::string fixturePath(const std::string& name)
{
    return std::string(ZK_TEST_DATA_DIR) + "/audio/" + name;
}

namespace {

// Decodes path with h (already set up) to its end; rate and channels from the first format.
RefPcm decodeWith(mpg123_handle* h, const std::string& path)
{
    RefPcm ref;
    if (mpg123_open(h, path.c_str()) != MPG123_OK)
        return ref;
    long rate = 0;
    int enc = 0;
    if (mpg123_getformat(h, &rate, &ref.channels, &enc) != MPG123_OK)
        return ref;
    ref.rate = static_cast<int>(rate);
    unsigned char buf[16384];
    for (;;) {
        size_t done = 0;
        const int rc = mpg123_read(h, buf, sizeof buf, &done);
        ref.pcm.append(reinterpret_cast<const char*>(buf), done);
        if (rc != MPG123_OK && rc != MPG123_NEW_FORMAT)
            break;
    }
    return ref;
}

mpg123_handle* quietHandle(long rate, int channels)
{
    mpg123_init();
    mpg123_handle* h = mpg123_new(nullptr, nullptr);
    if (!h)
        return nullptr;
    mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0.);
    // Enough frames decoded ahead of the first one heard that even the longest encoder
    // delay an info frame can record is decoded rather than skipped: every frame from the
    // start of the file goes through the decoder, as when the player plays it.
    mpg123_param(h, MPG123_PREFRAMES, 16, 0.);
    mpg123_format_none(h);
    if (rate == 0) {
        const long* rates = nullptr;
        size_t count = 0;
        mpg123_rates(&rates, &count);
        for (size_t i = 0; i < count; ++i)
            mpg123_format(h, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    } else {
        mpg123_format(h, rate, channels == 1 ? MPG123_MONO : MPG123_STEREO, MPG123_ENC_SIGNED_16);
    }
    return h;
}

} // namespace

RefPcm referenceDecode(const std::string& path)
{
    mpg123_handle* h = quietHandle(0, 0);
    if (!h)
        return {};
    RefPcm ref = decodeWith(h, path);
    mpg123_delete(h);
    return ref;
}

RefPcm referenceDecodeFirstFormat(const std::string& path)
{
    RefPcm first;
    if (mpg123_handle* probe = quietHandle(0, 0)) {
        long rate = 0;
        int enc = 0;
        if (mpg123_open(probe, path.c_str()) == MPG123_OK && mpg123_getformat(probe, &rate, &first.channels, &enc) == MPG123_OK)
            first.rate = static_cast<int>(rate);
        mpg123_delete(probe);
    }
    if (first.rate == 0)
        return first;
    mpg123_handle* h = quietHandle(first.rate, first.channels);
    if (!h)
        return {};
    RefPcm ref = decodeWith(h, path);
    mpg123_delete(h);
    return ref;
}

std::string longToneFile(const TempDir& dir, int copies)
{
    const std::string tone = readFile(fixturePath("tone44s_noinfo.mp3"));
    std::string song;
    for (int i = 0; i < copies; ++i)
        song += tone;
    return dir.write("long_tone_" + std::to_string(copies) + ".mp3", song);
}

std::string withoutLameExtension(std::string file)
{
    // The extension starts with the encoder's name inside the first frame.
    for (const char* name : { "LAME", "Lavc", "Lavf" }) {
        const size_t at = file.find(name);
        if (at != std::string::npos && at < 2048) {
            std::fill(file.begin() + static_cast<std::ptrdiff_t>(at), file.begin() + static_cast<std::ptrdiff_t>(at + 24), '\0');
            break;
        }
    }
    return file;
}

namespace {

// Appends bits to a byte string, most significant bit first.
struct BitWriter {
    std::string bytes;
    int used = 8;
    void put(unsigned value, int bits)
    {
        for (int i = bits - 1; i >= 0; --i) {
            if (used == 8) {
                bytes.push_back('\0');
                used = 0;
            }
            if ((value >> i) & 1U)
                bytes.back() = static_cast<char>(bytes.back() | (0x80 >> used));
            ++used;
        }
    }
};

} // namespace

std::string layer1File(int frames, int rate, bool stereo)
{
    return layer1Pattern(std::vector<bool>(static_cast<size_t>(frames), true), rate, stereo);
}

std::string layer1Pattern(const std::vector<bool>& sounding, int rate, bool stereo)
{
    // 12 * 128000 / rate slots of 4 bytes: 128 bytes at 48 kHz, 136 (no padding) at 44.1 kHz.
    const size_t frameBytes = static_cast<size_t>(12 * 128000 / rate) * 4;
    const int channels = stereo ? 2 : 1;
    std::string file;
    for (size_t at = 0; at < sounding.size(); ++at) {
        const int f = static_cast<int>(at);
        const unsigned bits = sounding[at] ? 3 : 0; // no bits at all: a silent frame
        BitWriter w;
        w.put(0xFFF, 12); // sync
        w.put(1, 1); // MPEG 1
        w.put(3, 2); // Layer I
        w.put(1, 1); // no CRC
        w.put(4, 4); // 128 kbit/s
        w.put(rate == 44100 ? 0 : 1, 2); // 44.1 or 48 kHz
        w.put(0, 1); // no padding
        w.put(0, 1); // private
        w.put(stereo ? 0 : 3, 2); // stereo or mono
        w.put(0, 2); // mode extension
        w.put(0, 4); // copyright, original, emphasis
        for (int sb = 0; sb < 32; ++sb)
            for (int ch = 0; ch < channels; ++ch)
                w.put(sb == 1 ? bits : 0, 4); // 4 bits per sample in subband 1 only
        if (bits != 0) {
            for (int ch = 0; ch < channels; ++ch)
                w.put(12 + static_cast<unsigned>(ch), 6); // its scale factors
            for (int s = 0; s < 12; ++s)
                for (int ch = 0; ch < channels; ++ch)
                    w.put(static_cast<unsigned>((s * 5 + f + ch * 3) % 15), 4);
        }
        w.bytes.resize(frameBytes, '\0');
        file += w.bytes;
    }
    return file;
}

std::string readToEnd(Decoder& d)
{
    std::string out;
    std::vector<uint8_t> buf(16384);
    bool atEnd = false;
    for (int calls = 0; !atEnd && calls < 1000000; ++calls) {
        const size_t got = d.read(buf.data(), buf.size(), atEnd);
        out.append(reinterpret_cast<const char*>(buf.data()), got);
    }
    return out;
}

::testing::AssertionResult samePcm(const std::string& a, const std::string& b, int tolerance)
{
    if (a.size() != b.size())
        return ::testing::AssertionFailure() << "sizes " << a.size() << " and " << b.size();
    size_t differing = 0;
    for (size_t i = 0; i + 1 < a.size(); i += 2) {
        int16_t x, y;
        std::memcpy(&x, &a[i], 2);
        std::memcpy(&y, &b[i], 2);
        if (std::abs(x - y) > tolerance)
            return ::testing::AssertionFailure() << "sample " << i / 2 << ": " << x << " against " << y;
        differing += x != y;
    }
    return ::testing::AssertionSuccess() << differing << " samples off by one";
}

bool waitUntil(const std::function<bool()>& pred, std::chrono::milliseconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

bool waitForEnd(uint32_t handle, std::chrono::milliseconds limit)
{
    return waitUntil([&] { return BASS_ChannelGetPosition(handle) == BASS_StreamGetLength(handle); }, limit);
}

DiskOutput::DiskOutput(int delayMs, DiskSink sink)
    : m_path(m_dir.at("out.raw"))
    , m_sink(sink)
    , m_driver("SDL_AUDIODRIVER", "disk")
    , m_file("SDL_DISKAUDIOFILE", m_path)
    , m_delay("SDL_DISKAUDIODELAY", std::to_string(delayMs))
{
    if (sink == DiskSink::File) {
        m_ok = true;
        return;
    }
    if (::mkfifo(m_path.c_str(), 0600) != 0)
        return;
    // Open for reading and writing: the open does not wait for a writer, and the pipe never
    // reports its end while the engine closes and opens the device between songs.
    m_pipe = ::open(m_path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (m_pipe < 0)
        return;
    m_reader = std::thread([this] { drain(); });
    m_ok = true;
}

DiskOutput::~DiskOutput()
{
    stop();
}

void DiskOutput::drain()
{
    std::vector<char> buf(65536);
    for (;;) {
        // Once stopped, the device is closed and all it wrote is in the pipe: one more
        // round takes it, without waiting.
        const bool last = m_stop.load();
        pollfd in { m_pipe, POLLIN, 0 };
        ::poll(&in, 1, last ? 0 : 20);
        ssize_t n;
        while ((n = ::read(m_pipe, buf.data(), buf.size())) > 0)
            m_out.append(buf.data(), static_cast<size_t>(n));
        if (last)
            return;
    }
}

void DiskOutput::stop()
{
    m_stop.store(true);
    if (m_reader.joinable())
        m_reader.join();
    if (m_pipe >= 0)
        ::close(m_pipe);
    m_pipe = -1;
}

std::string DiskOutput::finish()
{
    stop();
    if (m_sink == DiskSink::File)
        return readFile(m_path);
    return m_out;
}

DiskEngine::DiskEngine(int delayMs, DiskSink sink)
    : m_output(delayMs, sink)
{
    m_ok = m_output.ok() && BASS_Init(-1, 44100, 32, nullptr) && BASS_Start();
    m_running = m_ok;
}

DiskEngine::~DiskEngine()
{
    if (m_running)
        BASS_Free();
}

std::string DiskEngine::finish()
{
    if (m_running)
        BASS_Free();
    m_running = false;
    return m_output.finish();
}

namespace {

// Whether the frame of out at byte `at` is the frame of ref at byte `refAt`, each 16-bit
// sample within tolerance.
bool sameFrame(const std::string& out, size_t at, const std::string& ref, size_t refAt, size_t fb, int tolerance)
{
    if (tolerance == 0)
        return out.compare(at, fb, ref, refAt, fb) == 0;
    for (size_t i = 0; i + 1 < fb; i += 2) {
        int16_t a, b;
        std::memcpy(&a, &out[at + i], 2);
        std::memcpy(&b, &ref[refAt + i], 2);
        if (std::abs(a - b) > tolerance)
            return false;
    }
    return true;
}

} // namespace

size_t silenceBefore(const std::string& out, const std::string& ref, size_t at, size_t frameBytes, int tolerance)
{
    size_t o = 0, r = 0, silent = 0;
    const std::string zero(frameBytes, '\0');
    while (o + frameBytes <= out.size() && r + frameBytes <= ref.size()) {
        if (sameFrame(out, o, ref, r, frameBytes, tolerance)) {
            if (r == at)
                return silent;
            r += frameBytes;
            silent = 0;
        } else if (out.compare(o, frameBytes, zero) == 0) {
            ++silent;
        } else {
            return std::string::npos;
        }
        o += frameBytes;
    }
    return std::string::npos;
}

DummyEngine::DummyEngine()
    : m_driver("SDL_AUDIODRIVER", "dummy")
{
    m_ok = BASS_Init(-1, 44100, 32, nullptr) && BASS_Start();
}

DummyEngine::~DummyEngine()
{
    if (m_ok)
        BASS_Free();
}

namespace {

struct Matcher {
    const std::string& out;
    const std::string& ref;
    size_t fb;
    const std::vector<Piece>& pieces;

    bool zeroFrame(size_t at) const
    {
        for (size_t i = 0; i < fb; ++i)
            if (out[at + i] != '\0')
                return false;
        return true;
    }

    bool sameFrame(size_t at, size_t refAt, int tolerance) const
    {
        return ::sameFrame(out, at, ref, refAt, fb, tolerance);
    }

    // Walks piece pc through the output from `at`, frame by frame: an output frame that
    // matches the reference's next frame takes it; a silent output frame that does not is
    // silence the output inserted while it waited for the decoder, and is passed over. The
    // positions in the output after each reference frame taken go into `ends`.
    void walk(size_t at, const Piece& pc, size_t refEnd, std::vector<size_t>& ends) const
    {
        size_t r = pc.start;
        while (r + fb <= refEnd && at + fb <= out.size()) {
            if (sameFrame(at, r, pc.tolerance)) {
                r += fb;
                at += fb;
                ends.push_back(at);
            } else if (zeroFrame(at)) {
                at += fb;
            } else {
                return;
            }
        }
    }

    bool restIsSilent(size_t at) const { return out.find_first_not_of('\0', at) == std::string::npos; }

    bool from(size_t k, size_t at) const
    {
        if (k == pieces.size())
            return restIsSilent(at);
        const Piece& pc = pieces[k];
        std::vector<size_t> ends;
        if (pc.end != kOpenEnd) {
            walk(at, pc, pc.end, ends);
            return ends.size() == (pc.end - pc.start) / fb && (ends.empty() ? from(k + 1, at) : from(k + 1, ends.back()));
        }
        walk(at, pc, ref.size(), ends);
        // The next piece may begin like the reference goes on; step back a little.
        for (size_t back = 0; back <= ends.size() && back <= 4096; ++back) {
            const size_t end = back == ends.size() ? at : ends[ends.size() - 1 - back];
            if (from(k + 1, end))
                return true;
        }
        return false;
    }
};

} // namespace

::testing::AssertionResult outputIsPieces(
    const std::string& out, const std::string& ref, size_t frameBytes, const std::vector<Piece>& pieces)
{
    if (out.size() % frameBytes != 0)
        return ::testing::AssertionFailure() << "output of " << out.size() << " bytes is not whole frames";
    if (Matcher { out, ref, frameBytes, pieces }.from(0, 0))
        return ::testing::AssertionSuccess();
    // Say where the output first leaves the reference, for the first piece.
    const size_t lead = out.find_first_not_of('\0');
    size_t same = 0;
    if (lead != std::string::npos && !pieces.empty())
        while (lead + same < out.size() && pieces[0].start + same < ref.size()
            && out[lead + same] == ref[pieces[0].start + same])
            ++same;
    return ::testing::AssertionFailure() << "output (" << out.size() << " bytes, sound from byte " << lead
                                         << ") is not the expected pieces of the reference (" << ref.size()
                                         << " bytes); the first piece agrees for " << same << " bytes";
}

// ---- the engine's reads -------------------------------------------------------------

namespace {

using FileId = std::pair<dev_t, ino_t>;

bool fileIdOf(const std::string& path, FileId& id)
{
    struct stat st { };
    if (::stat(path.c_str(), &st) != 0)
        return false;
    id = { st.st_dev, st.st_ino };
    return true;
}

} // namespace

struct FileReadWatch::State {
    std::mutex mutex;
    std::condition_variable changed;
    std::map<FileId, std::set<std::thread::id>> readers;
    // The hold: armed for a file until a read takes it, then holding until released.
    bool armed = false;
    bool holding = false;
    bool released = false;
    bool byDeadline = false;
    FileId holdFile {};
    std::thread::id except;
    std::thread::id holder;
    std::chrono::milliseconds limit { 0 };
    int inside = 0; // threads inside the hook
};

namespace {

// The hook is a plain function: it finds the watch here.
FileReadWatch::State* g_watch = nullptr;
std::mutex g_watchMutex;

} // namespace

FileReadWatch::FileReadWatch()
{
    std::lock_guard<std::mutex> lock(g_watchMutex);
    g_watch = new State;
    SetFileReadHook(&FileReadWatch::hook);
}

FileReadWatch::~FileReadWatch()
{
    release();
    State* st = nullptr;
    {
        // From here on a thread that fetched the hook a moment ago finds no watch.
        std::lock_guard<std::mutex> lock(g_watchMutex);
        st = g_watch;
        g_watch = nullptr;
        SetFileReadHook(nullptr);
    }
    {
        // Threads already inside find the watch released and pass: wait until they left.
        std::unique_lock<std::mutex> lock(st->mutex);
        st->changed.wait(lock, [st] { return st->inside == 0; });
    }
    delete st;
}

void FileReadWatch::hook(int fd, off_t, size_t)
{
    State* st = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_watchMutex);
        st = g_watch;
        if (!st)
            return;
        std::lock_guard<std::mutex> inner(st->mutex);
        ++st->inside;
    }
    struct stat info { };
    const bool known = ::fstat(fd, &info) == 0;
    const FileId id { info.st_dev, info.st_ino };
    std::unique_lock<std::mutex> lock(st->mutex);
    if (known) {
        auto it = st->readers.find(id);
        if (it != st->readers.end())
            it->second.insert(std::this_thread::get_id());
        if (st->armed && !st->released && id == st->holdFile && std::this_thread::get_id() != st->except) {
            st->armed = false;
            st->holding = true;
            st->holder = std::this_thread::get_id();
            st->changed.notify_all();
            if (!st->changed.wait_for(lock, st->limit, [st] { return st->released; }))
                st->byDeadline = true;
            st->holding = false;
        }
    }
    --st->inside;
    st->changed.notify_all();
}

void FileReadWatch::watch(const std::string& path)
{
    FileId id;
    if (!fileIdOf(path, id))
        return;
    std::lock_guard<std::mutex> lock(g_watch->mutex);
    g_watch->readers[id];
}

bool FileReadWatch::readOn(const std::string& path, std::thread::id thread) const
{
    FileId id;
    if (!fileIdOf(path, id))
        return false;
    std::lock_guard<std::mutex> lock(g_watch->mutex);
    auto it = g_watch->readers.find(id);
    return it != g_watch->readers.end() && it->second.count(thread) > 0;
}

bool FileReadWatch::readElsewhere(const std::string& path, std::thread::id except) const
{
    FileId id;
    if (!fileIdOf(path, id))
        return false;
    std::lock_guard<std::mutex> lock(g_watch->mutex);
    auto it = g_watch->readers.find(id);
    if (it == g_watch->readers.end())
        return false;
    for (const std::thread::id& t : it->second)
        if (t != except)
            return true;
    return false;
}

void FileReadWatch::holdNext(const std::string& path, std::thread::id except, std::chrono::milliseconds limit)
{
    FileId id {};
    fileIdOf(path, id);
    std::lock_guard<std::mutex> lock(g_watch->mutex);
    g_watch->armed = true;
    g_watch->holding = false;
    g_watch->released = false;
    g_watch->byDeadline = false;
    g_watch->holdFile = id;
    g_watch->except = except;
    g_watch->holder = {};
    g_watch->limit = limit;
}

bool FileReadWatch::waitHeld(std::chrono::milliseconds limit) const
{
    std::unique_lock<std::mutex> lock(g_watch->mutex);
    return g_watch->changed.wait_for(lock, limit, [] { return g_watch->holding; });
}

bool FileReadWatch::holding() const
{
    std::lock_guard<std::mutex> lock(g_watch->mutex);
    return g_watch->holding;
}

std::thread::id FileReadWatch::heldThread() const
{
    std::lock_guard<std::mutex> lock(g_watch->mutex);
    return g_watch->holder;
}

void FileReadWatch::release()
{
    std::lock_guard<std::mutex> lock(g_watch->mutex);
    g_watch->armed = false;
    g_watch->released = true;
    g_watch->changed.notify_all();
}

bool FileReadWatch::releasedByDeadline() const
{
    std::lock_guard<std::mutex> lock(g_watch->mutex);
    return g_watch->byDeadline;
}

int openDescriptors(const std::string& path)
{
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved))
        return 0;
    int count = 0;
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir)
        return 0;
    while (const dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.')
            continue;
        char target[PATH_MAX];
        const std::string link = std::string("/proc/self/fd/") + e->d_name;
        const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        if (n <= 0)
            continue;
        target[n] = '\0';
        if (std::strcmp(target, resolved) == 0)
            ++count;
    }
    ::closedir(dir);
    return count;
}

std::string silentLayer3(int frames)
{
    // Header: sync, MPEG 1, Layer III, no CRC; 32 kbit/s, 48 kHz, no padding; stereo.
    // The side information and the main data are all zero: every granule has no
    // bits, which decodes to silence. 144 * 32000 / 48000 = 96 bytes a frame.
    std::string frame(96, '\0');
    frame[0] = static_cast<char>(0xFF);
    frame[1] = static_cast<char>(0xFB);
    frame[2] = static_cast<char>(0x14);
    frame[3] = static_cast<char>(0x00);
    std::string file;
    file.reserve(frame.size() * static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i)
        file += frame;
    return file;
}
