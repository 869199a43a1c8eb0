#pragma once
// The readers take a path, so each fuzz input is written to a scratch file (in /dev/shm when
// there is one) that the reader then opens like any other: one file for each ending of its
// name, since the engine picks a file's reader by its name.
#include <cstddef>
#include <cstdint>
#include <string>

// Replaces the content of the scratch file whose name ends in `suffix` (say ".flac") with the
// input; returns its path.
const std::string& WriteFuzzInput(const std::uint8_t* data, std::size_t size, const std::string& suffix = "");

// Ends the run with a crash report when a rule that must hold for every file
// is broken.
#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition))                                                                          \
            FuzzCheckFailed(#condition, __FILE__, __LINE__);                                       \
    } while (0)

[[noreturn]] void FuzzCheckFailed(const char* condition, const char* file, int line);
