#pragma once
// Where the engine's sound goes: one output device at a time, opened at a stream's format.
// Two kinds exist: SdlOutput (SDL2 audio, any of SDL's drivers) and PulseOutput (a PulseAudio
// server spoken to through libpulse, PipeWire's pipewire-pulse included). The engine (Bass.cpp)
// keeps the contract's logic; an output only moves bytes and says what has been heard.
//
// The engine counts every byte it hands to any device since BASS_Init (the device count);
// an output maps what its device has played back to that count (heardBytes). Outputs call
// the engine's render function on their own thread, with the output's lock held, which is
// also what the engine's calls take to hold that thread off (lock, unlock).
#include <cstddef>
#include <cstdint>
#include <string>

// The engine's side of an output: fills out (bytes long, whole sample frames) with what is
// handed out next, the streams' sound and then silence, and returns the bytes of sound at its
// start. soundOnly: the device takes only the sound (PulseOutput), so only that counts as
// handed out; otherwise the whole block does (SdlOutput). at is set to the device count
// before out[0].
using OutputRender = size_t (*)(uint8_t* out, size_t bytes, bool soundOnly, uint64_t& at);

// The output volume on a desktop mixer's scale, PulseAudio's: this is 100 %, and the samples
// are scaled by the cube of the fraction (so 50 % is a gain of 1/8, about -18 dB).
constexpr uint32_t kOutputVolumeNorm = 0x10000U;

// The engine's side of an output whose volume a desktop's mixer also sets: the output's thread
// reports the volume and mute the mixer gave the engine's stream.
using OutputMixerReport = void (*)(uint32_t volume, bool muted);

class Output {
public:
    virtual ~Output() = default;
    Output() = default;
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    // Opens the device at the format and lets it run, handing out blocks of blockFrames sample
    // frames; `handed` is the device count now. False with the reason in why (the audio
    // system's own words); nothing is open then.
    virtual bool open(int rate, int channels, int blockFrames, uint64_t handed, std::string& why) = 0;
    // Closes the device. SdlOutput first lets it play what it holds; PulseOutput drops what
    // the server holds (takesBack), and the engine moves the streams back to what was heard.
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // The device's id for the engine's tests: SDL's device id, or 1 for an open server stream.
    virtual uint32_t deviceId() const = 0;
    int rate() const { return m_rate; }
    int channels() const { return m_channels; }

    // Holds the render thread off (recursive); never open or close the device while holding it.
    virtual void lock() = 0;
    virtual void unlock() = 0;

    // The device count that the device has played by now, given the count handed out; never
    // more than that. Only while open.
    virtual uint64_t heardBytes(uint64_t handed) = 0;
    // Whether the open device has gone away (unplugged, the server ended).
    virtual bool lost() = 0;
    // Whether the open device has been quiet long enough that everything handed to it has been
    // heard and it may close (the engine asks only while no stream is to be heard).
    virtual bool idle(uint64_t handed) = 0;

    // Whether the device can take back what it holds and not yet played (discard, hold).
    virtual bool takesBack() const { return false; }
    // Drops everything the device holds and has not yet played; `to` becomes the device count
    // after the last byte kept, where the next byte handed out goes. False when nothing could
    // be dropped. Called with the lock held once.
    virtual bool discard(uint64_t& /*to*/) { return false; }
    // Stops the sound at once and keeps what the device holds (held), or lets it play on.
    virtual void hold(bool /*held*/) { }
    // There is sound to hand out: a device that waits for it asks the engine again.
    virtual void wake() { }
    // Whether the device applies the output volume and mute itself (setVolume), as the
    // volume of its stream in a desktop's mixer; otherwise the engine scales the samples.
    virtual bool appliesVolume() const { return false; }
    // The output volume on the mixer's scale (kOutputVolumeNorm: 100 %) and the mute.
    virtual void setVolume(uint32_t /*volume*/, bool /*muted*/) { }

protected:
    int m_rate = 0;
    int m_channels = 0;
};

// Holds an output's render thread off for as long as it lives; with no output or none open,
// nothing runs that it would have to hold off.
class OutputLock {
public:
    explicit OutputLock(Output* out)
        : m_out(out && out->isOpen() ? out : nullptr)
    {
        if (m_out)
            m_out->lock();
    }
    ~OutputLock()
    {
        if (m_out)
            m_out->unlock();
    }
    OutputLock(const OutputLock&) = delete;
    OutputLock& operator=(const OutputLock&) = delete;

private:
    Output* m_out;
};
