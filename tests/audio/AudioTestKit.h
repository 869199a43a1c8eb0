#pragma once
// Helpers for the engine's tests: the fixture files, a direct libmpg123 decode to compare
// against, SDL driver set-up through the environment, bounded waits, and a matcher for what
// SDL's disk driver wrote.
#include "ScopedEnv.h"
#include "TempDir.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

class Decoder;

std::string fixturePath(const std::string& name); // a file of tests/data/audio

// The whole file decoded by libmpg123 straight into 16-bit PCM at its own format, with the
// library's defaults (gapless decoding on) and every frame from the start of the file
// decoded: what the engine must reproduce byte for byte.
struct RefPcm {
    int rate = 0;
    int channels = 0;
    std::string pcm;
    size_t frameBytes() const { return static_cast<size_t>(channels) * 2; }
};
RefPcm referenceDecode(const std::string& path);
// The same, with the output held to the format of the first audio frame, so that libmpg123
// converts later frames of another rate or channel count: what the engine plays for files
// whose format changes inside. For a file of one format it equals referenceDecode.
RefPcm referenceDecodeFirstFormat(const std::string& path);

// An MPEG 1 Layer I file built in code: 128 kbit/s, `frames` frames of 384 samples at 48 or
// 44.1 kHz, mono or stereo. Only subband 1 carries bits, so the sound is a band around 1 to
// 2 kHz (at 48 kHz).
std::string layer1File(int frames, int rate = 48000, bool stereo = false);
// The same kind of file, frame by frame sounding or silent (no bits allocated at all).
std::string layer1Pattern(const std::vector<bool>& sounding, int rate, bool stereo);

// An MPEG 1 Layer III file of `frames` silent frames at 48 kHz stereo, 32 kbit/s:
// 96 bytes and 1152 sample frames (4,608 PCM bytes) each.
std::string silentLayer3(int frames);
constexpr std::int64_t kSilentFramePcmBytes = 1152 * 4;

// The one-second stereo tone without an info frame (tone44s_noinfo.mp3), `copies` times
// over, written into dir: a long song at 44.1 kHz for tests that must act while it still
// plays, however long a loaded machine keeps them waiting. Returns its path.
std::string longToneFile(const TempDir& dir, int copies);

// The file with the LAME extension of its info frame blanked: a bare Xing header that
// announces the frame count but records no encoder delay or padding.
std::string withoutLameExtension(std::string file);

// Reads the decoder to its end; seeks that decode their way forward return nothing for a
// while, so this loops on atEnd, with a bound that only a decoder that never ends reaches.
std::string readToEnd(Decoder& d);

// True when a and b have the same size and every 16-bit sample differs by at most tolerance.
::testing::AssertionResult samePcm(const std::string& a, const std::string& b, int tolerance);

// Polls pred every millisecond until it holds or the time is up; true if it held.
bool waitUntil(const std::function<bool()>& pred, std::chrono::milliseconds limit);

// Waits until the stream's position equals its length (the end of playback).
bool waitForEnd(uint32_t handle, std::chrono::milliseconds limit = std::chrono::seconds(30));

// Where SDL's disk driver writes. The driver opens its file anew whenever the engine opens
// the device, and opening truncates it.
enum class DiskSink {
    // A named pipe that a thread of the test drains, one output block at a time: it keeps
    // everything every device wrote, across closes and opens.
    Pipe,
    // A plain file: it holds only what the device opened last wrote, so it shows whether the
    // device stayed open (as a real device drops what it still held when it closes).
    File,
};

// An engine on SDL's disk driver: everything played goes into the sink. delayMs is the pause
// per block (SDL's default is the block's own duration); smaller values run faster than real
// time.
class DiskOutput {
public:
    explicit DiskOutput(int delayMs = 2, DiskSink sink = DiskSink::Pipe);
    ~DiskOutput();
    DiskOutput(const DiskOutput&) = delete;
    DiskOutput& operator=(const DiskOutput&) = delete;
    bool ok() const { return m_ok; }
    // The file SDL_DISKAUDIOFILE names.
    const std::string& path() const { return m_path; }
    // Everything written; the engine must have been ended (BASS_Free) first.
    std::string finish();

private:
    void drain();
    void stop();

    TempDir m_dir;
    std::string m_path;
    DiskSink m_sink;
    ScopedEnv m_driver;
    ScopedEnv m_file;
    ScopedEnv m_delay;
    int m_pipe = -1;
    std::thread m_reader;
    std::atomic<bool> m_stop { false };
    std::string m_out;
    bool m_ok = false;
};

// The engine started on a DiskOutput for the lifetime of the object.
class DiskEngine {
public:
    explicit DiskEngine(int delayMs = 2, DiskSink sink = DiskSink::Pipe);
    ~DiskEngine();
    bool ok() const { return m_ok; }
    // The file SDL_DISKAUDIOFILE names (see DiskOutput).
    const std::string& outputPath() const { return m_output.path(); }
    // Ends the engine (closing the device) and returns everything written.
    std::string finish();

private:
    DiskOutput m_output;
    bool m_ok = false;
    bool m_running = false;
};

// The engine on the dummy driver for the lifetime of the object.
class DummyEngine {
public:
    DummyEngine();
    ~DummyEngine();
    bool ok() const { return m_ok; }

private:
    ScopedEnv m_driver;
    bool m_ok = false;
};

// A piece of the reference PCM, in bytes: [start, end). An end of kOpenEnd stands for a
// place not known in advance (a seek while playing): the piece runs as far as the output
// agrees with the reference and the next piece must follow from there.
// tolerance: 0 for the exact bytes; n lets each 16-bit sample be off by up to n.
struct Piece {
    size_t start;
    size_t end;
    int tolerance = 0;
};
constexpr size_t kOpenEnd = static_cast<size_t>(-1);

// The silent frames the output holds right before the reference's byte `at`, walking the
// output against the reference (a matching frame taken first, a silent one passed over; each
// 16-bit sample of a match within tolerance); npos when the output leaves the reference
// before `at`.
size_t silenceBefore(const std::string& out, const std::string& ref, size_t at, size_t frameBytes, int tolerance = 0);

// Succeeds when `out` is exactly the pieces of `ref`, in order, with only silent frames
// before, between, inside and after them. Silence inside a piece is what the output plays
// while it waits for a decoder thread that the machine's load held back (the disk driver
// runs faster than real time); the samples themselves must all be there, in order, none
// lost and none repeated.
::testing::AssertionResult outputIsPieces(
    const std::string& out, const std::string& ref, size_t frameBytes, const std::vector<Piece>& pieces);

// The engine's reads of files as a test sees them, through the engine's read hook (every
// read a stream or an open makes goes through it): which threads read a watched file, and a
// read held as a disk that does not answer would hold it. One at a time; it removes the
// hook when it goes, after letting every held read go and waiting until none is inside.
class FileReadWatch {
public:
    FileReadWatch();
    ~FileReadWatch();
    FileReadWatch(const FileReadWatch&) = delete;
    FileReadWatch& operator=(const FileReadWatch&) = delete;

    // Notes the threads that read the file from now on.
    void watch(const std::string& path);
    // Whether the thread read the watched file.
    bool readOn(const std::string& path, std::thread::id thread) const;
    // Any thread other than the given one (or than the calling thread) read the file.
    bool readElsewhere(const std::string& path, std::thread::id except = std::this_thread::get_id()) const;

    // The next read of the file by a thread other than `except` waits until release(). A
    // held read lets go by itself after `limit`, so that a command that waits for it comes
    // back and the test fails instead of hanging; releasedByDeadline() then tells.
    void holdNext(const std::string& path, std::thread::id except = std::this_thread::get_id(),
        std::chrono::milliseconds limit = std::chrono::seconds(60));
    // Waits until a read is held; true if one is within the limit.
    bool waitHeld(std::chrono::milliseconds limit = std::chrono::seconds(20)) const;
    // A read is held at this moment.
    bool holding() const;
    // The thread whose read is (or was) held.
    std::thread::id heldThread() const;
    void release();
    bool releasedByDeadline() const;

    struct State; // what the engine's read hook finds

private:
    static void hook(int fd, off_t offset, size_t count);
};

// How many descriptors of this process have the file open: a stream keeps one for as long
// as it lives, so this counts the streams of the file that are not freed yet.
int openDescriptors(const std::string& path);
