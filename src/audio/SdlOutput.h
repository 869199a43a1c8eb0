#pragma once
// The engine's output on SDL2 audio: whatever driver SDL picks or SDL_AUDIODRIVER names.
//
// What is heard: SDL does not say what a device holds, so it is reckoned from the device's
// block and the moment of each callback, by the way SDL's drivers play: a driver that plays in
// real time asks for the next block when it can take one, at which moment it holds what it
// was handed less one block's worth of sound; what it holds then plays on at the device's
// rate. SDL's disk driver writes each block to its file at once; its dummy driver plays the
// block in its own time after the callback. The clock (the block's place, size and moment) is
// read with a sequence lock that the reader retries, so the callback never waits for a reader.
// SDL cannot take back what it was handed: a close plays out what the device holds.
#include "Output.h"

#include <SDL.h>

#include <atomic>
#include <thread>

class SdlOutput final : public Output {
public:
    // device: -1 for SDL's default output device, n >= 1 for SDL's output device n - 1.
    SdlOutput(int device, OutputRender render);
    ~SdlOutput() override;

    // Starts SDL's audio and its event queue, with the drivers named (comma-separated, in
    // SDL_AUDIODRIVER's place), or as SDL chooses when none are; a device number must name a
    // device. No device opens here. False with SDL's reason in why; SDL is left as it was then.
    bool start(const std::string& drivers, std::string& why);

    bool open(int rate, int channels, int blockFrames, uint64_t handed, std::string& why) override;
    void close() override;
    bool isOpen() const override { return m_device != 0; }
    uint32_t deviceId() const override { return m_device; }
    void lock() override;
    void unlock() override;
    uint64_t heardBytes(uint64_t handed) override;
    bool lost() override;
    bool idle(uint64_t handed) override;

private:
    static void SDLCALL callback(void* userdata, Uint8* out, int len);
    bool takeDeviceEvents();
    bool deviceName(const char*& name, std::string& why) const;

    const int m_deviceIndex;
    const OutputRender m_render;
    bool m_started = false;
    SDL_AudioDeviceID m_device = 0;

    // The clock, written by the callback at every block; see heardBytes().
    std::atomic<uint32_t> m_clockSeq { 0 };
    std::atomic<uint64_t> m_blockAt { 0 }; // the device count before the last block
    std::atomic<uint64_t> m_blockBytes { 0 }; // its size; 0 before the device's first block
    std::atomic<uint64_t> m_blockTicks { 0 }; // SDL's performance counter when it was asked for
    // The silence handed to the open device since the last byte of sound, in bytes: the
    // device's own time since the last sound.
    std::atomic<uint64_t> m_silentBytes { 0 };
    uint64_t m_idleCloseBytes = 0;
    // How the open device plays: how many blocks it holds right after the callback has handed
    // it one, its byte rate, and the device count when it opened.
    int m_heldBlocks = 0;
    uint64_t m_bytesPerSecond = 0;
    uint64_t m_openedAt = 0;
};
