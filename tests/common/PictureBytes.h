#pragma once
// Pictures for the tests of the song's picture: a small image of one colour, encoded as
// a file of that format holds it; PNG files built byte by byte whose header says what
// the test needs (picture bombs: a few kilobytes that claim gigabytes of pixels); songs
// of the other formats that hold pictures; and the decoding of what the player cached.
#include <QImage>
#include <Qt>
#include <gtest/gtest.h>
#include <string>
#include <vector>

// The bytes of a width x height image filled with `colour`, in `format` ("PNG", "JPG"):
// empty (and the calling test failed) when Qt cannot write that format.
std::string PictureBytes(const char* format, int width, int height, Qt::GlobalColor colour = Qt::darkGreen);

// A PNG file whose header says width x height pixels of bitDepth bits and colour type
// colourType (0 grey, 2 RGB, 6 RGBA), and whose image data holds `rows` rows of zero
// bytes (rows < 0: every row, a whole picture), deflated. Only what is written is
// allocated: a 40000 x 40000 picture of a few rows is a few kilobytes.
std::string PngOfZeros(int width, int height, int bitDepth, int colourType, int rows = -1);

// A JPEG picture (PictureBytes) whose frame header says width x height pixels instead
// of its own size.
std::string JpegSaying(const std::string& jpeg, int width, int height);

// The picture decoded by Qt; a null image when it is none.
QImage DecodedPicture(const std::string& bytes);

// The picture the player cached is the source picture as the player wrote it anew: of
// the same kind (JPEG or PNG), size and colour.
::testing::AssertionResult SamePicture(const std::string& cached, const std::string& source);

// A picture inside a song: its bytes and its kind (3 the front cover, 4 the back
// cover, 0 other, as FLAC and ID3v2 number them).
struct TSongPicture {
    std::string bytes;
    int type = 3;
    std::string mime = "image/png";
};

// Writes at path a short song of silence in the format its name says, made by the
// reference encoders, holding the pictures in that order: .flac as PICTURE blocks
// (metaflac), .ogg and .oga (Ogg Vorbis, oggenc) and .opus (opusenc) as
// METADATA_BLOCK_PICTURE comments. False (and the calling test failed) when a tool
// fails.
bool WriteSongWithPictures(const std::string& path, const std::vector<TSongPicture>& pictures);
