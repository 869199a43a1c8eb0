#pragma once
// One MPEG audio file opened with libmpg123, decoding to signed 16-bit PCM at the file's
// own rate and channel count. Owns the file descriptor and the mpg123_handle.
// Not thread-safe: one thread at a time may use an object.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct mpg123_handle_struct;

class Mpg123Decoder {
public:
    // Opens the file, reads its first frame and scans it to the end for the exact length.
    // Returns null with a reason in error when there is nothing libmpg123 can decode.
    static std::unique_ptr<Mpg123Decoder> open(const char* path, std::string& error);
    ~Mpg123Decoder();
    Mpg123Decoder(const Mpg123Decoder&) = delete;
    Mpg123Decoder& operator=(const Mpg123Decoder&) = delete;

    int rate() const { return m_rate; }
    int channels() const { return m_channels; }
    size_t frameBytes() const { return static_cast<size_t>(m_channels) * 2; }
    // The decoded length in sample frames that the scan found.
    uint64_t scannedFrames() const { return m_scannedFrames; }

    // Decodes up to maxBytes (a multiple of frameBytes()) into dst and returns the bytes
    // written. atEnd turns true when the file has no more audio (its end, a read error, or
    // data libmpg123 cannot go on with); further calls then return 0.
    size_t read(uint8_t* dst, size_t maxBytes, bool& atEnd);

    // Moves decoding to the given sample frame. Returns the frame decoding continues at
    // (libmpg123 seeks sample-accurately, so normally the one asked for), or -1.
    int64_t seek(uint64_t frame);

    // libmpg123's text for the last error, empty if there was none.
    const std::string& lastError() const { return m_error; }

    // How libmpg123 reads the file; defined and used only inside the decoder's unit.
    class Reader;

private:
    Mpg123Decoder() = default;
    void noteError(int code);

    struct HandleDeleter {
        void operator()(mpg123_handle_struct* h) const;
    };
    int m_fd = -1; // closed in the destructor, after the handle and the reader
    std::unique_ptr<Reader> m_reader;
    std::unique_ptr<mpg123_handle_struct, HandleDeleter> m_handle;
    int m_rate = 0;
    int m_channels = 0;
    uint64_t m_scannedFrames = 0;
    bool m_atEnd = false;
    std::string m_error;
};
