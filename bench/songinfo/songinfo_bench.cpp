// Benchmark of LoadSongInfo, the work done each time a song is opened.
//
//   bench_songinfo make FOLDER     writes the benchmark files into FOLDER
//   bench_songinfo time FOLDER [ROUNDS]
//                                  times LoadSongInfo over every file of FOLDER
//                                  from a warm cache, in turns with a floor that
//                                  opens each file and reads the same blocks at
//                                  the same offsets (recorded from LoadSongInfo
//                                  itself) and closes it; prints the medians
//                                  (min-max) per file of ROUNDS rounds and of the
//                                  paired ratios
//
// The files: the encoded fixtures of tests/data/tags (CBR and VBR, MPEG 1, 2
// and 2.5) and streams built byte by byte (Layers I and II, Xing and VBRI,
// leading junk that needs the second search pass, files without audio), each
// with no tag, an ID3v1 tag, small and padded ID3v2.3 tags, an ID3v2.3 tag
// with a 64 KiB picture frame, an ID3v2.4 tag, or both kinds, in three
// lengths.
#include "TagFixtures.h"
#include "UDlgAbout.h"
#include "BenchStats.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace fixture;

// The reads of the file readers, noted while g_reads is set. The readers read
// through pread; this definition takes the place of the C library's in this program.
namespace {
std::vector<std::pair<off_t, size_t>>* g_reads = nullptr;
}

// Both names are defined by their symbols: with 64-bit file offsets the C library's
// headers turn a call of pread into one of pread64.
extern "C" ssize_t NotedPread(int fd, void* buffer, size_t count, off_t offset) __asm__("pread");
extern "C" ssize_t NotedPread64(int fd, void* buffer, size_t count, off_t offset) __asm__("pread64");

extern "C" ssize_t NotedPread(int fd, void* buffer, size_t count, off_t offset)
{
    if (g_reads)
        g_reads->emplace_back(offset, count);
    return ::syscall(SYS_pread64, fd, buffer, count, offset);
}

extern "C" ssize_t NotedPread64(int fd, void* buffer, size_t count, off_t offset)
{
    return NotedPread(fd, buffer, count, offset);
}

namespace {

Bytes ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The audio part of an encoded file, without its tags.
Bytes AudioOf(const Bytes& file)
{
    std::size_t begin = 0, end = file.size();
    if (file.size() >= 10 && file.compare(0, 3, "ID3") == 0) {
        const auto b = [&](std::size_t i) { return std::size_t(static_cast<unsigned char>(file[i])); };
        begin = (b(6) << 21) + (b(7) << 14) + (b(8) << 7) + b(9) + 10;
    }
    if (end >= 128 && file.compare(end - 128, 3, "TAG") == 0)
        end -= 128;
    return begin < end ? file.substr(begin, end - begin) : Bytes();
}

std::vector<std::pair<std::string, Bytes>> AudioParts()
{
    std::vector<std::pair<std::string, Bytes>> parts;
    std::vector<fs::path> fixtures;
    for (const auto& entry : fs::directory_iterator(ZK_FIXTURE_DIR))
        if (entry.path().extension() == ".mp3")
            fixtures.push_back(entry.path());
    std::sort(fixtures.begin(), fixtures.end());
    for (const fs::path& path : fixtures)
        parts.emplace_back(path.stem().string(), AudioOf(ReadAll(path)));

    Header mpeg1;
    Header layer1;
    layer1.layer = kLayer1;
    layer1.sampleRateIndex = 1;
    Header layer2;
    layer2.layer = kLayer2;
    layer2.bitRateIndex = 12;
    Header mpeg2Mono;
    mpeg2Mono.version = kMpeg2;
    mpeg2Mono.bitRateIndex = 8;
    mpeg2Mono.mode = kMono;
    parts.emplace_back("layer1", Frames(layer1, 400));
    parts.emplace_back("layer2", Frames(layer2, 400));
    parts.emplace_back("xing", VbrStream(mpeg1, Xing(400, 400 * 418), 400));
    parts.emplace_back("vbri_mpeg2_mono", VbrStream(mpeg2Mono, Vbri(400 * 208, 400), 400));
    parts.emplace_back("junk_then_frames", Zeros(2000) + Frames(mpeg1, 400));
    parts.emplace_back("no_audio", Zeros(60000));
    return parts;
}

// Tags around the audio: the bytes in front of it and the bytes after it.
struct TagVariant {
    const char* name;
    Bytes front;
    Bytes back;
};

std::vector<TagVariant> TagVariants()
{
    const Bytes texts = Id3Text("TIT2", "A Song Title") + Id3Text("TPE1", "An Artist") + Id3Text("TALB", "An Album") +
                        Id3Text("TRCK", "3/12") + Id3Text("TYER", "2024") + Id3Text("TCON", "(17)Rock") +
                        Id3Comment("", "A comment");
    V1 v1;
    v1.title = "A Song Title";
    v1.artist = "An Artist";
    v1.comment = Field("A comment", 28) + Bytes{0, 3};
    const Bytes tail = Id3v1(v1);
    return {
        {"none", "", ""},
        {"v1", "", tail},
        {"v23", Id3Tag(3, texts), ""},
        {"v23pad", Id3Tag(3, texts, 4096), ""},
        {"v23pic", Id3Tag(3, texts + Id3Frame("APIC", Zeros(65536)), 1024), ""},
        {"v24", Id3Tag(4, texts), ""},
        {"v23v1", Id3Tag(3, texts), tail},
    };
}

int Make(const fs::path& folder)
{
    fs::create_directories(folder);
    int count = 0;
    const std::vector<TagVariant> tags = TagVariants();
    for (const auto& [audioName, audio] : AudioParts()) {
        for (const TagVariant& tag : tags) {
            for (int repeat : {1, 3, 8}) {
                Bytes body;
                for (int i = 0; i < repeat; ++i)
                    body += audio;
                const fs::path path =
                    folder / (audioName + "_" + tag.name + "_x" + std::to_string(repeat) + ".mp3");
                std::ofstream(path, std::ios::binary) << tag.front + body + tag.back;
                ++count;
            }
        }
    }
    std::cout << "wrote " << count << " files to " << folder.string() << "\n";
    return 0;
}

int Time(const fs::path& folder, int rounds)
{
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file())
            files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    if (files.empty()) {
        std::cerr << "no files in " << folder.string() << "\n";
        return 1;
    }
    // Warm the cache, check that the files say what they should, and note the
    // blocks each file's reading takes.
    int valid = 0;
    std::vector<std::vector<std::pair<off_t, size_t>>> reads(files.size());
    std::size_t blocks = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        g_reads = &reads[i];
        LoadSongInfo(files[i]);
        g_reads = nullptr;
        blocks += reads[i].size();
        valid += !SongInfo.StreamText.empty();
    }
    std::vector<unsigned char> buffer(1 << 20);
    auto floor = [&] {
        for (std::size_t i = 0; i < files.size(); ++i) {
            const int fd = ::open(files[i].c_str(), O_RDONLY | O_CLOEXEC);
            for (const auto& [offset, count] : reads[i])
                if (::syscall(SYS_pread64, fd, buffer.data(), std::min(count, buffer.size()), offset) < 0)
                    std::exit(1);
            ::close(fd);
        }
    };
    auto ours = [&] {
        for (const std::string& file : files)
            LoadSongInfo(file);
    };
    using Clock = std::chrono::steady_clock;
    auto perFile = [&](auto&& run) {
        const auto start = Clock::now();
        run();
        return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / double(files.size());
    };
    std::vector<double> o, f, ratio;
    for (int round = 0; round < rounds; ++round) {
        double a, b;
        if (round % 2 == 0) {
            a = perFile(ours);
            b = perFile(floor);
        } else {
            b = perFile(floor);
            a = perFile(ours);
        }
        o.push_back(a);
        f.push_back(b);
        ratio.push_back(a / b);
    }
    const bench::Stats so = bench::stats(o), sf = bench::stats(f), sr = bench::stats(ratio);
    std::printf("%zu files (%d valid streams), %.2f reads per file, %d rounds\n", files.size(), valid,
                double(blocks) / double(files.size()), rounds);
    std::printf("LoadSongInfo: %.1f us/file (%.1f-%.1f)\n", so.median, so.min, so.max);
    std::printf("floor (open, the same reads, close): %.1f us/file (%.1f-%.1f)\n", sf.median, sf.min, sf.max);
    std::printf("songinfo/floor ratio: %.2f (%.2f-%.2f)\n", sr.median, sr.min, sr.max);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "make" && argc == 3)
        return Make(argv[2]);
    if (mode == "time" && (argc == 3 || argc == 4))
        return Time(argv[2], argc == 4 ? std::max(1, std::atoi(argv[3])) : 20);
    std::cerr << "usage: bench_songinfo make FOLDER | time FOLDER [ROUNDS]\n";
    return 2;
}
