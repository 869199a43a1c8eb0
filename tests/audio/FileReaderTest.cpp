// The positioned, buffered reader under libmpg123: every sequence of reads and seeks hands
// out exactly the file's bytes at the reader's position, whatever the buffer held before.
#include "FileReader.h"

#include "TempDir.h"

#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t KiB = 1024;

struct Step {
    enum Kind { Read, SeekSet, SeekCur, SeekEnd } kind;
    long long amount; // bytes to read, or the seek offset
};

struct ReaderCase {
    const char* name;
    std::vector<Step> steps;
};

std::ostream& operator<<(std::ostream& os, const ReaderCase& c)
{
    return os << c.name;
}

class FileReaderSteps : public ::testing::TestWithParam<ReaderCase> { };

TEST_P(FileReaderSteps, HandsOutTheFilesBytesAtItsPosition)
{
    std::string content(300 * KiB, '\0');
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>((i * 7919) >> 5);
    TempDir dir;
    const std::string path = dir.write("data.bin", content);
    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    FileReader reader(fd);
    long long pos = 0;
    for (size_t i = 0; i < GetParam().steps.size(); ++i) {
        const Step& s = GetParam().steps[i];
        SCOPED_TRACE(i);
        if (s.kind == Step::Read) {
            std::string got(static_cast<size_t>(s.amount), '\0');
            const ssize_t n = reader.read(got.data(), got.size());
            const long long expected = std::min<long long>(s.amount, static_cast<long long>(content.size()) - pos);
            ASSERT_EQ(n, expected);
            EXPECT_TRUE(got.compare(0, static_cast<size_t>(n), content, static_cast<size_t>(pos), static_cast<size_t>(n)) == 0)
                << "the bytes read are those at position " << pos;
            pos += n;
        } else {
            const int whence = s.kind == Step::SeekSet ? SEEK_SET : s.kind == Step::SeekCur ? SEEK_CUR : SEEK_END;
            const long long base = s.kind == Step::SeekSet ? 0 : s.kind == Step::SeekCur ? pos : static_cast<long long>(content.size());
            ASSERT_EQ(reader.seek(static_cast<off_t>(s.amount), whence), base + s.amount);
            pos = base + s.amount;
        }
        EXPECT_EQ(reader.position(), pos);
    }
    ::close(fd);
}

using S = Step;
INSTANTIATE_TEST_SUITE_P(Scripts, FileReaderSteps,
    ::testing::Values(
        ReaderCase { "SmallReadsAcrossTheBuffer", { { S::Read, 10 }, { S::Read, 65000 }, { S::Read, 1000 } } },
        // The buffer runs dry exactly, a large read goes past it straight into the caller,
        // and a seek lands where the old buffer would have claimed to be.
        ReaderCase { "SeekAfterADirectRead",
            { { S::Read, 10 }, { S::Read, 64 * KiB - 10 }, { S::Read, 70 * KiB }, { S::SeekSet, 100 * KiB },
                { S::Read, 64 } } },
        ReaderCase { "SeekBackIntoTheBuffer", { { S::Read, 100 }, { S::SeekCur, -60 }, { S::Read, 200 } } },
        ReaderCase { "SkipForwardInsideAndOutside",
            { { S::Read, 4 }, { S::SeekCur, 1000 }, { S::Read, 4 }, { S::SeekCur, 200 * KiB }, { S::Read, 4 } } },
        ReaderCase { "FromTheEnd", { { S::SeekEnd, -100 }, { S::Read, 500 }, { S::Read, 10 }, { S::SeekSet, 0 }, { S::Read, 3 } } }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FileReader, RefusesPositionsBeforeTheStart)
{
    TempDir dir;
    const int fd = ::open(dir.write("x", "abc").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    FileReader reader(fd);
    EXPECT_EQ(reader.seek(-1, SEEK_SET), -1);
    EXPECT_EQ(reader.seek(-4, SEEK_END), -1);
    EXPECT_EQ(reader.seek(0, 42), -1);
    EXPECT_EQ(reader.position(), 0);
    ::close(fd);
}

} // namespace
