// Writes crafted seed inputs for the fuzzers into the folder named on the
// command line, built with the byte builders of the reader tests.
#include "TagFixtures.h"

#include <fstream>
#include <iostream>

using namespace fixture;

int main(int argc, char** argv)
{
    // A wrong argument count exits with code 2 and writes nothing.
    if (argc != 2) {
        std::cerr << "usage: fuzz_make_seeds FOLDER\n";
        return 2;
    }
    const std::string folder = argv[1];
    // Each seed goes to FOLDER/name as raw bytes; an existing file of that name is replaced.
    auto write = [&](const char* name, const Bytes& bytes) {
        std::ofstream(folder + "/" + name, std::ios::binary) << bytes;
    };

    // A default Header is the base frame; each other header changes a few fields of it to reach
    // other versions, layers, rates and padding.
    Header mpeg1;
    Header mono = mpeg1;
    mono.mode = kMono;
    Header mpeg2;
    mpeg2.version = kMpeg2;
    mpeg2.bitRateIndex = 8;
    Header layer1;
    layer1.layer = kLayer1;
    layer1.sampleRateIndex = 1;
    layer1.bitRateIndex = 4;
    Header layer2;
    layer2.layer = kLayer2;
    layer2.bitRateIndex = 14;
    layer2.sampleRateIndex = 2;
    layer2.padding = true;

    // A version 3 tag with the title, artist, album, track, year, genre and comment frames that
    // the tag reader fills.
    const Bytes v3 = Id3Tag(3, Id3Text("TIT2", "Title") + Id3Text("TPE1", "Artist") + Id3Text("TALB", "Album") +
                                   Id3Text("TRCK", "7/12") + Id3Text("TYER", "1999") + Id3Text("TCON", "(17)Rock") +
                                   Id3Comment("d", "Comment"),
                           40);
    V1 v1;
    v1.title = "Title";
    // The comment is padded to 28 bytes, then a zero byte and the track number 3: the ID3v1.1
    // layout.
    v1.comment = Field("Comment", 28) + Bytes{0, 3};

    write("cbr.mp3", Frames(mpeg1, 12));
    write("xing_stereo.mp3", VbrStream(mpeg1, Xing(100, 41800), 12));
    write("xing_mono.mp3", VbrStream(mono, Xing(100, 41800), 12));
    write("vbri_stereo.mp3", VbrStream(mpeg1, Vbri(41800, 100), 12));
    write("vbri_mpeg2.mp3", VbrStream(mpeg2, Vbri(20800, 100), 12));
    write("layer1.mp3", VbrStream(layer1, Xing(2, 257), 12));
    write("layer2_longest.mp3", Frames(layer2, 4));
    // The frames start only after 1730 leading zero bytes.
    write("second_pass.mp3", Zeros(1730) + Frames(mpeg1, 20));
    write("tagged.mp3", v3 + Frames(mpeg1, 12) + Id3v1(v1));
    write("id3v24.mp3", Id3Tag(4, Id3Text("TIT2", "Four")) + Frames(mpeg1, 4));
    // Tag-only seeds: no audio frame follows the tag.
    write("id3v23_only.mp3", v3);
    write("id3v1_only.mp3", Id3v1(v1));
    return 0;
}
