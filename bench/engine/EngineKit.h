// What the engine benchmarks share: ending on a fault, starting the engine on
// one of SDL's drivers and opening a song.
#pragma once

#include "Bass.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace bench {

// The benchmark's name for its messages; each program sets it first.
inline const char* programName = "zk_bench";

[[noreturn]] inline void die(const std::string& why)
{
    std::fprintf(stderr, "%s: %s\n", programName, why.c_str());
    std::exit(1);
}

// The disk driver writes where SDL_DISKAUDIOFILE says: set it before.
inline void initEngine(const char* driver)
{
    setenv("SDL_AUDIODRIVER", driver, 1);
    if (!BASS_Init(-1, 44100, 32, nullptr) || !BASS_Start())
        die(std::string("cannot start the engine: ") + BASS_ErrorText());
}

inline uint32_t openStream(const char* file)
{
    const uint32_t h = BASS_StreamCreateFile(false, file, 0, 0, 0);
    if (!h)
        die(std::string("cannot open ") + file + ": " + BASS_ErrorText());
    return h;
}

} // namespace bench
