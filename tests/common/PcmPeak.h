#pragma once
// The loudest sample of signed 16-bit native-endian PCM (a decode, an output, a recording).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

inline int pcmPeak(const std::string& pcm)
{
    int peak = 0;
    for (size_t i = 0; i + 1 < pcm.size(); i += 2) {
        int16_t v;
        std::memcpy(&v, &pcm[i], 2);
        peak = std::max(peak, std::abs(int(v)));
    }
    return peak;
}
