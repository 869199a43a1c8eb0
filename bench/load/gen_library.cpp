// Makes a library tree for the load benchmark.
//   bench_gen_library ROOT [--files N] [--folders F] [--one-per-folder] [--all-formats]
// Files are spread over folders at depths 1 to 4 with mixed case, underscores,
// some files that are not audio and some dot-folders that the player skips. With
// --all-formats the songs' names end in every extension "All Audio Formats" takes, MPEG's
// among them; the folders, the names before the extension and the other files are the same
// as without it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const char* const kWords[] = {"blue", "Red", "DEEP", "sea", "Live_At", "studio", "The_Band", "night",
                              "Morning", "evening", "greatest_HITS", "demo", "Disc", "best_of", "Jazz", "rock"};
const char* const kExt[] = {".mp3", ".MP3", ".mp2", ".Mp1", ".mp3", ".mp3"};
const char* const kAllExt[] = {".mp3", ".flac", ".FLAC", ".ogg", ".opus", ".mp2", ".oga", ".wav", ".aif", ".AIFF", ".Mp1"};

std::string word(std::mt19937& rng)
{
    return kWords[rng() % (sizeof kWords / sizeof *kWords)];
}

void makeDirs(const std::string& path)
{
    for (std::size_t i = 1; i <= path.size(); ++i)
        if (i == path.size() || path[i] == '/')
            ::mkdir(path.substr(0, i).c_str(), 0755);
}

void writeSmall(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
    static const char data[64] = "ID3";
    if (::write(fd, data, sizeof data) != static_cast<ssize_t>(sizeof data))
        std::exit(1);
    ::close(fd);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s ROOT [--files N] [--folders F] [--one-per-folder] [--all-formats]\n", argv[0]);
        return 2;
    }
    std::string root = argv[1];
    long files = 65535, folders = 5000;
    bool onePerFolder = false, allFormats = false;
    for (int i = 2; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--files") && i + 1 < argc)
            files = std::atol(argv[++i]);
        else if (!std::strcmp(argv[i], "--folders") && i + 1 < argc)
            folders = std::atol(argv[++i]);
        else if (!std::strcmp(argv[i], "--one-per-folder"))
            onePerFolder = true;
        else if (!std::strcmp(argv[i], "--all-formats"))
            allFormats = true;
    }
    if (onePerFolder)
        folders = files;

    std::mt19937 rng(12345);
    std::vector<std::string> dirs;
    dirs.reserve(static_cast<std::size_t>(folders));
    for (long d = 0; d < folders; ++d) {
        // Depth 1 to 4; the upper levels are shared so the tree has real branches.
        const int depth = 1 + static_cast<int>(rng() % 4);
        std::string path = root;
        for (int level = 0; level < depth; ++level) {
            const long branch = level + 1 < depth ? static_cast<long>(rng() % 40) : d;
            path += '/' + word(rng) + '_' + std::to_string(branch);
        }
        dirs.push_back(path);
        makeDirs(path);
    }
    // Dot-folders and their contents are skipped by both the player and the reference.
    for (int i = 0; i < 20; ++i) {
        const std::string hidden = root + "/.cache_" + std::to_string(i);
        makeDirs(hidden);
        writeSmall(hidden + "/skipped.mp3");
    }

    for (long f = 0; f < files; ++f) {
        const std::string& dir = dirs[static_cast<std::size_t>(onePerFolder ? f : static_cast<long>(rng() % dirs.size()))];
        const std::string name = std::to_string(f % 100) + "_" + word(rng) + "_" + word(rng) + "_" + std::to_string(f);
        const unsigned pick = static_cast<unsigned>(rng());
        writeSmall(dir + '/' + name
                   + (allFormats ? kAllExt[pick % (sizeof kAllExt / sizeof *kAllExt)]
                                 : kExt[pick % (sizeof kExt / sizeof *kExt)]));
        if (f % 8 == 0) // covers, play lists and notes that are not audio
            writeSmall(dir + "/cover_" + std::to_string(f) + (f % 16 ? ".jpg" : ".m3u"));
    }
    std::printf("%ld audio files in %ld folders below %s\n", files, folders, root.c_str());
    return 0;
}
