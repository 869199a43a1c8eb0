// libFuzzer target for the engine's open-and-play path of the formats libsndfile reads: the
// decoder's open, which measures the length, reading from the start, and seeks, under the
// rules of FormatsRules.h.
#include "FormatsRules.h"
#include "FuzzFile.h"

#include <cstdio>

extern "C" const char* __lsan_default_suppressions()
{
    return formats_rules::kLeakSuppressions;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Any of the names that go to libsndfile: it finds the format inside.
    const std::string& path = WriteFuzzInput(data, size, ".flac");
    const uint32_t pick = size ? uint32_t(data[size / 2]) << 16 | uint32_t(data[size - 1]) : 0;
    const std::string broken = formats_rules::check(path, pick);
    if (!broken.empty())
        std::fprintf(stderr, "%s\n", broken.c_str());
    FUZZ_CHECK(broken.empty());
    return 0;
}
