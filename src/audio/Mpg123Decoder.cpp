#include "Mpg123Decoder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mpg123.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Libraries older than 1.27 need one mpg123_init per process; later ones ignore it.
bool initLibrary()
{
    static const int rc = mpg123_init();
    return rc == MPG123_OK;
}

// Allows signed 16-bit output at every rate libmpg123 knows, mono and stereo, so that the
// first frame decides the format instead of a conversion.
void allowAllRates16(mpg123_handle* h)
{
    mpg123_format_none(h);
    const long* rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    for (size_t i = 0; i < count; ++i)
        mpg123_format(h, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
}

} // namespace

void Mpg123Decoder::HandleDeleter::operator()(mpg123_handle_struct* h) const
{
    mpg123_delete(h);
}

Mpg123Decoder::~Mpg123Decoder()
{
    m_handle.reset();
    m_reader.reset();
    if (m_fd >= 0)
        ::close(m_fd);
}

void Mpg123Decoder::noteError(int code)
{
    if (code == MPG123_ERR && m_handle)
        m_error = mpg123_strerror(m_handle.get());
    else
        m_error = mpg123_plain_strerror(code);
}

// What libmpg123 reads the file through: positioned reads (pread) behind a 64 KiB buffer.
// A handle reading straight from the descriptor makes two system calls per frame, which
// dominated the time to scan a long song; and with positioned reads every handle has a
// position of its own, so two handles can share one descriptor.
class Mpg123Decoder::Reader {
public:
    explicit Reader(int fd)
        : m_fd(fd)
        , m_buf(64 * 1024)
    { }

    static mpg123_ssize_t read(void* self, void* dst, size_t count)
    {
        return static_cast<Reader*>(self)->readAt(static_cast<char*>(dst), count);
    }

    static off_t seek(void* self, off_t offset, int whence)
    {
        return static_cast<Reader*>(self)->seekTo(offset, whence);
    }

private:
    mpg123_ssize_t readAt(char* dst, size_t count)
    {
        size_t done = 0;
        while (done < count) {
            if (m_bufPos < m_bufLen) {
                const size_t n = std::min(count - done, m_bufLen - m_bufPos);
                std::memcpy(dst + done, m_buf.data() + m_bufPos, n);
                m_bufPos += n;
                m_pos += static_cast<off_t>(n);
                done += n;
                continue;
            }
            // Large reads go straight to the caller; small ones refill the buffer.
            const bool direct = count - done >= m_buf.size();
            char* to = direct ? dst + done : m_buf.data();
            const size_t want = direct ? count - done : m_buf.size();
            ssize_t got;
            do {
                got = ::pread(m_fd, to, want, m_pos);
            } while (got < 0 && errno == EINTR);
            if (got < 0)
                return done ? static_cast<mpg123_ssize_t>(done) : -1;
            if (got == 0)
                break; // end of file
            if (direct) {
                m_pos += got;
                done += static_cast<size_t>(got);
            } else {
                m_bufPos = 0;
                m_bufLen = static_cast<size_t>(got);
            }
        }
        return static_cast<mpg123_ssize_t>(done);
    }

    off_t seekTo(off_t offset, int whence)
    {
        off_t target = offset;
        if (whence == SEEK_CUR) {
            target = m_pos + offset;
        } else if (whence == SEEK_END) {
            struct stat st { };
            if (::fstat(m_fd, &st) != 0)
                return -1;
            target = st.st_size + offset;
        } else if (whence != SEEK_SET) {
            return -1;
        }
        if (target < 0)
            return -1;
        // Keep the buffer when the target lies inside it, as short skips forward do.
        const off_t bufStart = m_pos - static_cast<off_t>(m_bufPos);
        if (target >= bufStart && target <= bufStart + static_cast<off_t>(m_bufLen)) {
            m_bufPos = static_cast<size_t>(target - bufStart);
        } else {
            m_bufPos = m_bufLen = 0;
        }
        m_pos = target;
        return m_pos;
    }

    int m_fd;
    std::vector<char> m_buf;
    size_t m_bufPos = 0;
    size_t m_bufLen = 0;
    off_t m_pos = 0; // file position of the next byte handed out
};

namespace {

struct HandleFree {
    void operator()(mpg123_handle* h) const { mpg123_delete(h); }
};
using HandlePtr = std::unique_ptr<mpg123_handle, HandleFree>;

// A handle set up the way the engine decodes: quiet, gapless (the encoder's delay and
// padding are cut as the info frame says), and decoding enough frames before a seek target
// that the bit reservoir is complete there, so a seek gives the same samples as playing
// through. Damaged data is skipped by libmpg123's own resync, which searches a limited
// distance for the next frame: an unlimited search would take random bytes (a long
// non-audio file, junk after the last frame) for frames and play them as noise.
HandlePtr newHandle(std::string& error)
{
    int rc = MPG123_OK;
    HandlePtr h(mpg123_new(nullptr, &rc));
    if (!h) {
        error = mpg123_plain_strerror(rc);
        return nullptr;
    }
    mpg123_param(h.get(), MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0.);
    mpg123_param(h.get(), MPG123_PREFRAMES, 16, 0.);
    allowAllRates16(h.get());
    return h;
}

std::string handleError(mpg123_handle* h, int rc)
{
    return rc == MPG123_ERR ? mpg123_strerror(h) : mpg123_plain_strerror(rc);
}

// Opens h on the file and reads up to its first audio frame.
bool openAndProbe(mpg123_handle* h, Mpg123Decoder::Reader& reader, long& rate, int& channels, std::string& error)
{
    int rc = mpg123_replace_reader_handle(h, &Mpg123Decoder::Reader::read, &Mpg123Decoder::Reader::seek, nullptr);
    if (rc == MPG123_OK)
        rc = mpg123_open_handle(h, &reader);
    if (rc != MPG123_OK) {
        error = handleError(h, rc);
        return false;
    }
    int encoding = 0;
    if ((rc = mpg123_getformat(h, &rate, &channels, &encoding)) != MPG123_OK) {
        error = "no MPEG audio frame: " + handleError(h, rc);
        return false;
    }
    if (encoding != MPG123_ENC_SIGNED_16 || (channels != 1 && channels != 2) || rate <= 0) {
        error = "unsupported output format";
        return false;
    }
    return true;
}

} // namespace

std::unique_ptr<Mpg123Decoder> Mpg123Decoder::open(const char* path, std::string& error)
{
    if (!initLibrary()) {
        error = "libmpg123 cannot start";
        return nullptr;
    }
    std::unique_ptr<Mpg123Decoder> d(new Mpg123Decoder);

    // Non-blocking open, so that a FIFO given as a song cannot hang the caller.
    d->m_fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (d->m_fd < 0) {
        error = std::string("cannot open the file: ") + std::strerror(errno);
        return nullptr;
    }
    struct stat st { };
    if (::fstat(d->m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = "not a regular file";
        return nullptr;
    }
    const int fl = ::fcntl(d->m_fd, F_GETFL);
    if (fl != -1)
        ::fcntl(d->m_fd, F_SETFL, fl & ~O_NONBLOCK);

    // The length comes from a scan of every frame, done by a handle of its own: a handle
    // that has scanned and come back to the start decodes a few samples differently from
    // one that starts fresh, and the stream must sound exactly like the file played through.
    long rate = 0;
    int channels = 0;
    std::vector<off_t> index;
    off_t indexStep = 0;
    {
        Reader scanReader(d->m_fd);
        HandlePtr scan = newHandle(error);
        if (!scan || !openAndProbe(scan.get(), scanReader, rate, channels, error))
            return nullptr;
        int rc = mpg123_scan(scan.get());
        if (rc != MPG123_OK) {
            error = "cannot scan the file: " + handleError(scan.get(), rc);
            return nullptr;
        }
        const off_t frames = mpg123_length(scan.get());
        if (frames <= 0) {
            error = "the file holds no decodable audio";
            return nullptr;
        }
        d->m_scannedFrames = static_cast<uint64_t>(frames);
        off_t* offsets = nullptr;
        size_t fill = 0;
        if (mpg123_index(scan.get(), &offsets, &indexStep, &fill) == MPG123_OK && offsets)
            index.assign(offsets, offsets + fill);
    }
    d->m_reader = std::make_unique<Reader>(d->m_fd);
    HandlePtr h = newHandle(error);
    long rate2 = 0;
    int channels2 = 0;
    if (!h || !openAndProbe(h.get(), *d->m_reader, rate2, channels2, error))
        return nullptr;
    if (rate2 != rate || channels2 != channels) {
        error = "the file changed while it was opened";
        return nullptr;
    }
    d->m_rate = static_cast<int>(rate);
    d->m_channels = channels;
    // From now on only this format is allowed: should a later frame differ, libmpg123
    // converts it to this one rather than changing the stream's format under the output.
    mpg123_format_none(h.get());
    mpg123_format(h.get(), rate, channels == 1 ? MPG123_MONO : MPG123_STEREO, MPG123_ENC_SIGNED_16);
    // The scan's frame index makes every later seek a direct jump.
    if (!index.empty())
        mpg123_set_index(h.get(), index.data(), indexStep, index.size());
    d->m_handle.reset(h.release());
    return d;
}

size_t Mpg123Decoder::read(uint8_t* dst, size_t maxBytes, bool& atEnd)
{
    size_t got = 0;
    // Each round delivers bytes, takes a format notice or ends the stream. A decoder that
    // keeps answering with nothing is taken as finished rather than spun on.
    int empty = 0;
    while (!m_atEnd && got < maxBytes) {
        size_t done = 0;
        const int rc = mpg123_read(m_handle.get(), dst + got, maxBytes - got, &done);
        got += done;
        if (done == 0 && ++empty >= 64) {
            m_error = "the decoder gives no more audio";
            m_atEnd = true;
            break;
        }
        if (rc == MPG123_OK) {
            if (done)
                break; // some frames' worth; the caller asks again when it wants more
        } else if (rc == MPG123_NEW_FORMAT) {
            long rate = 0;
            int channels = 0, encoding = 0;
            mpg123_getformat(m_handle.get(), &rate, &channels, &encoding);
            if (rate != m_rate || channels != m_channels || encoding != MPG123_ENC_SIGNED_16) {
                m_error = "the format changed inside the file";
                m_atEnd = true;
            }
        } else if (rc == MPG123_DONE || rc == MPG123_NEED_MORE) {
            // NEED_MORE from a file reader also means the file has no more data.
            m_atEnd = true;
        } else {
            noteError(rc);
            m_atEnd = true;
        }
    }
    atEnd = m_atEnd;
    return got;
}

int64_t Mpg123Decoder::seek(uint64_t frame)
{
    const off_t at = mpg123_seek(m_handle.get(), static_cast<off_t>(frame), SEEK_SET);
    if (at < 0) {
        noteError(MPG123_ERR);
        m_atEnd = true;
        return -1;
    }
    m_atEnd = false;
    return at;
}
