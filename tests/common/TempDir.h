#pragma once
// A scratch folder below the system temp folder, removed with everything in it
// when the object goes out of scope. Paths are byte strings, like the player's.
#include <string>
#include <string_view>

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The folder, without a trailing '/'.
    const std::string& path() const { return m_path; }
    // path() + "/" + rel
    std::string at(std::string_view rel) const;
    // Creates the file (and its folders) with the given bytes; returns its full path.
    std::string write(std::string_view rel, std::string_view bytes = {}) const;
    // Creates a folder (and its parents); returns its full path.
    std::string mkdir(std::string_view rel) const;

private:
    std::string m_path;
};

// Reads a whole file; empty when it cannot be read.
std::string readFile(const std::string& path);
