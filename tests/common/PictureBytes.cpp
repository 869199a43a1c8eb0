/*
 * Builds the fixtures for the picture tests. Qt encodes one-colour images, and PNG files are put
 * together chunk by chunk, using zlib for the CRCs and the deflated rows. A JPEG gets its frame
 * header patched in place. Songs start as a silent WAV written next to the target, which runTool
 * turns into the wanted format with the reference encoders; metaflac then adds the FLAC pictures.
 * SamePicture decodes both pictures with Qt and compares them by signature, size and centre
 * colour.
 */
#include "PictureBytes.h"

#include "RunTool.h"

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <zlib.h>

namespace {

// Writes the four bytes most significant first, as PNG chunks and the FLAC picture block want
// them: 13 gives 00 00 00 0D.
void PutBigEndian(std::string& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((value >> shift) & 0xFF);
}

// A PNG chunk: length, type, data, CRC over type and data.
std::string Chunk(const char* type, const std::string& data)
{
    std::string chunk;
    PutBigEndian(chunk, static_cast<std::uint32_t>(data.size()));
    // The CRC covers the type and the data but not the length, so the length is written before
    // body is built.
    const std::string body = std::string(type, 4) + data;
    chunk += body;
    PutBigEndian(chunk, static_cast<std::uint32_t>(
        ::crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
    return chunk;
}

bool WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Reports the stream's state after the write: false when the file could not be opened or
    // written.
    return static_cast<bool>(out);
}

// Half a second of silence, 16-bit stereo at 44.1 kHz, as a WAV file.
std::string SilentWav()
{
    // 22050 frames of 4 bytes (2 channels of 16 bits) give 88200 bytes.
    const std::uint32_t data = 44100 / 2 * 4;
    std::string wav = "RIFF";
    const auto le = [&wav](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            wav += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    // The RIFF size counts what follows it: 36 header bytes plus the data, 88236. The fields after
    // "fmt " are chunk size 16, format 1, 2 channels, 44100 Hz, 176400 bytes a second, 4-byte
    // frames and 16 bits.
    le(36 + data, 4);
    wav += "WAVEfmt ";
    le(16, 4);
    le(1, 2); // PCM
    le(2, 2);
    le(44100, 4);
    le(44100 * 4, 4);
    le(4, 2);
    le(16, 2);
    wav += "data";
    le(data, 4);
    wav.append(data, '\0');
    return wav;
}

// The FLAC picture block as METADATA_BLOCK_PICTURE carries it, in base64.
std::string PictureComment(const TSongPicture& picture)
{
    std::string block;
    // Fields in order: picture type, MIME length and text, a zero description length, four zero
    // dimension fields, then the picture's length and bytes.
    PutBigEndian(block, static_cast<std::uint32_t>(picture.type));
    PutBigEndian(block, static_cast<std::uint32_t>(picture.mime.size()));
    block += picture.mime;
    PutBigEndian(block, 0); // no description
    for (int i = 0; i < 4; ++i)
        PutBigEndian(block, 0); // width, height, depth, colours: not known
    PutBigEndian(block, static_cast<std::uint32_t>(picture.bytes.size()));
    block += picture.bytes;
    // Passed to the encoders as one KEY=value comment; base64 keeps the binary block inside a text
    // comment.
    return "METADATA_BLOCK_PICTURE="
        + QByteArray(block.data(), static_cast<qsizetype>(block.size())).toBase64().toStdString();
}

} // namespace

std::string PictureBytes(const char* format, int width, int height, Qt::GlobalColor colour)
{
    // When save fails, the test is marked failed and whatever reached the buffer is returned.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format)) << format;
    return bytes.toStdString();
}

std::string PngOfZeros(int width, int height, int bitDepth, int colourType, int rows)
{
    // Colour type 2 gives 3 channels, 6 gives 4, and any other gives 1. Each row is one filter
    // byte plus its bits rounded up to bytes: 40000 wide, RGBA, 8 bits gives 1 + 160000 = 160001
    // bytes.
    const int channels = colourType == 2 ? 3 : colourType == 6 ? 4 : 1;
    const std::uint64_t rowBytes = 1 + (std::uint64_t(width) * channels * bitDepth + 7) / 8;
    const std::uint64_t total = rowBytes * static_cast<std::uint64_t>(rows < 0 ? height : rows);
    // The rows deflated a piece at a time: zeros compress a thousandfold.
    z_stream z {};
    EXPECT_EQ(::deflateInit(&z, Z_BEST_COMPRESSION), Z_OK);
    const std::string zeros(1 << 16, '\0');
    std::string compressed;
    char out[1 << 16];
    std::uint64_t left = total;
    int flush = Z_NO_FLUSH;
    // Feeds at most 64 KiB of zeros at a time and passes Z_FINISH with the last piece. The inner
    // loop drains output while deflate fills the whole buffer. With a total of 0, one pass with an
    // empty piece and Z_FINISH still gives a complete stream.
    do {
        const std::uint64_t piece = std::min<std::uint64_t>(left, zeros.size());
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
        z.avail_in = static_cast<uInt>(piece);
        left -= piece;
        flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        do {
            z.next_out = reinterpret_cast<Bytef*>(out);
            z.avail_out = sizeof out;
            ::deflate(&z, flush);
            compressed.append(out, sizeof out - z.avail_out);
        } while (z.avail_out == 0);
    } while (flush != Z_FINISH);
    ::deflateEnd(&z);

    std::string header;
    PutBigEndian(header, static_cast<std::uint32_t>(width));
    PutBigEndian(header, static_cast<std::uint32_t>(height));
    header += static_cast<char>(bitDepth);
    header += static_cast<char>(colourType);
    header += std::string(3, '\0'); // deflate, adaptive filtering, no interlace
    // The signature is given with its length, then IHDR (13 bytes), IDAT and an empty IEND.
    return std::string("\x89PNG\r\n\x1A\n", 8) + Chunk("IHDR", header) + Chunk("IDAT", compressed)
        + Chunk("IEND", {});
}

std::string JpegSaying(const std::string& jpeg, int width, int height)
{
    // The frame header: FF C0 (baseline) or FF C2 (progressive), its length, the
    // sample precision, then the height and the width.
    for (std::size_t i = 2; i + 9 < jpeg.size(); ++i) {
        const auto marker = static_cast<unsigned char>(jpeg[i + 1]);
        if (static_cast<unsigned char>(jpeg[i]) == 0xFF && (marker == 0xC0 || marker == 0xC2)) {
            std::string out = jpeg;
            out[i + 5] = static_cast<char>(height >> 8);
            out[i + 6] = static_cast<char>(height & 0xFF);
            out[i + 7] = static_cast<char>(width >> 8);
            out[i + 8] = static_cast<char>(width & 0xFF);
            return out;
        }
    }
    // Records the failure and hands the picture back unchanged.
    ADD_FAILURE() << "no frame header in the JPEG picture";
    return jpeg;
}

QImage DecodedPicture(const std::string& bytes)
{
    // Qt picks the format from the bytes themselves.
    return QImage::fromData(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

::testing::AssertionResult SamePicture(const std::string& cached, const std::string& source)
{
    const QImage got = DecodedPicture(cached);
    const QImage wanted = DecodedPicture(source);
    if (got.isNull() || wanted.isNull())
        return ::testing::AssertionFailure() << (got.isNull() ? "the cached file" : "the source") << " is no picture";
    // The first three bytes tell the formats apart (JPEG FF D8 FF, PNG 89 'P' 'N'), so re-encoding
    // as the other format fails here even when the pixels agree.
    const auto kind = [](const std::string& bytes) { return bytes.substr(0, std::min<std::size_t>(bytes.size(), 3)); };
    if (kind(cached) != kind(source))
        return ::testing::AssertionFailure() << "written in another format";
    if (got.size() != wanted.size())
        return ::testing::AssertionFailure() << got.width() << "x" << got.height() << " instead of " << wanted.width()
                                             << "x" << wanted.height();
    // Only the centre pixel is compared, each channel within 8, so a lossy JPEG re-encode of one
    // colour still passes.
    const QColor a = got.pixelColor(got.width() / 2, got.height() / 2);
    const QColor b = wanted.pixelColor(wanted.width() / 2, wanted.height() / 2);
    if (std::abs(a.red() - b.red()) > 8 || std::abs(a.green() - b.green()) > 8 || std::abs(a.blue() - b.blue()) > 8)
        return ::testing::AssertionFailure() << "another colour: " << a.name().toStdString() << " instead of "
                                             << b.name().toStdString();
    return ::testing::AssertionSuccess();
}

bool WriteSongWithPictures(const std::string& path, const std::vector<TSongPicture>& pictures)
{
    const std::string wav = path + ".wav";
    if (!WriteFile(wav, SilentWav())) {
        ADD_FAILURE() << "cannot write " << wav;
        return false;
    }
    // The extension is lowercased, so "SONG.FLAC" takes the flac branch. Without a dot, rfind
    // gives npos and npos + 1 is 0, so the whole path is used.
    std::string extension = path.substr(path.rfind('.') + 1);
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::vector<std::string> encode;
    // FLAC is encoded from the WAV alone and gets its pictures afterwards; Ogg Vorbis and Opus
    // take them as comments on the command line. opusenc wants the input before the output.
    if (extension == "flac") {
        encode = { "flac", "--silent", "--force", "-o", path, wav };
    } else if (extension == "ogg" || extension == "oga") {
        encode = { "oggenc", "--quiet", "-o", path };
        for (const TSongPicture& picture : pictures)
            encode.insert(encode.end(), { "-c", PictureComment(picture) });
        encode.push_back(wav);
    } else if (extension == "opus") {
        encode = { "opusenc", "--quiet" };
        for (const TSongPicture& picture : pictures)
            encode.insert(encode.end(), { "--comment", PictureComment(picture) });
        encode.insert(encode.end(), { wav, path });
    }
    // An extension of no listed format leaves encode empty, so ok is false and no tool runs.
    bool ok = !encode.empty() && runTool(encode) == 0;
    EXPECT_TRUE(ok) << "cannot make " << path;
    // Only FLAC songs reach this loop, and it stops at the first failed import because ok is part
    // of the condition. Each picture's file is removed whether its import worked or not.
    for (std::size_t i = 0; ok && extension == "flac" && i < pictures.size(); ++i) {
        // TYPE|MIME|DESCRIPTION|WIDTHxHEIGHTxDEPTH|FILE: the size given, so that
        // metaflac does not read it from a picture that may be a bomb.
        const std::string file = path + ".picture" + std::to_string(i);
        ok = WriteFile(file, pictures[i].bytes)
            && runTool({ "metaflac", "--import-picture-from=" + std::to_string(pictures[i].type) + "|"
                             + pictures[i].mime + "||1x1x24|" + file,
                   path })
                == 0;
        EXPECT_TRUE(ok) << "metaflac cannot add picture " << i << " to " << path;
        std::remove(file.c_str());
    }
    // The WAV is removed on success and on failure alike.
    std::remove(wav.c_str());
    return ok;
}
