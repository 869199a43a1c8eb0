#pragma once
// A CRC computed most significant bit first, with no reflection and no final XOR, as FLAC (its
// frames' CRC-16, polynomial 0x8005) and Ogg (its pages' CRC-32, polynomial 0x04c11db7) define
// theirs: eight bytes a step through eight tables, so that checking a whole file costs little
// next to reading it.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

template <typename Word, Word Poly>
class MsbFirstCrc {
public:
    static Word update(Word crc, const unsigned char* p, size_t n)
    {
        const auto& t = tables();
        constexpr int kShift = kBits - 8;
        if constexpr (std::endian::native == std::endian::little) {
            for (; n >= 8; n -= 8, p += 8) {
                // The CRC's bytes go into the first bytes of the step, most significant first.
                uint64_t v;
                std::memcpy(&v, p, 8);
                uint64_t c = 0;
                for (int i = 0; i < kBits / 8; ++i)
                    c |= uint64_t((crc >> (kShift - 8 * i)) & 0xFF) << (8 * i);
                v ^= c;
                crc = static_cast<Word>(t[7][v & 0xFF] ^ t[6][(v >> 8) & 0xFF] ^ t[5][(v >> 16) & 0xFF]
                    ^ t[4][(v >> 24) & 0xFF] ^ t[3][(v >> 32) & 0xFF] ^ t[2][(v >> 40) & 0xFF]
                    ^ t[1][(v >> 48) & 0xFF] ^ t[0][v >> 56]);
            }
        }
        for (; n > 0; --n, ++p)
            crc = static_cast<Word>((crc << 8) ^ t[0][((crc >> kShift) ^ *p) & 0xFF]);
        return crc;
    }

private:
    static constexpr int kBits = static_cast<int>(sizeof(Word) * 8);

    // Table k: the CRC of a byte followed by k zero bytes.
    static const std::array<std::array<Word, 256>, 8>& tables()
    {
        static const auto t = [] {
            std::array<std::array<Word, 256>, 8> t {};
            for (uint32_t b = 0; b < 256; ++b) {
                Word r = static_cast<Word>(b << (kBits - 8));
                for (int bit = 0; bit < 8; ++bit)
                    r = static_cast<Word>((r >> (kBits - 1)) ? (r << 1) ^ Poly : r << 1);
                t[0][b] = r;
            }
            for (int k = 1; k < 8; ++k)
                for (uint32_t b = 0; b < 256; ++b) {
                    const Word prev = t[k - 1][b];
                    t[k][b] = static_cast<Word>((prev << 8) ^ t[0][(prev >> (kBits - 8)) & 0xFF]);
                }
            return t;
        }();
        return t;
    }
};

using FlacCrc16 = MsbFirstCrc<uint16_t, 0x8005>;
using OggCrc32 = MsbFirstCrc<uint32_t, 0x04c11db7u>;
