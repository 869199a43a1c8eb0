/*
 * Makes a uniquely named folder with mkdtemp and joins relative paths onto it as plain strings.
 * write and mkdir create any missing parent folders and return the full path. The destructor first
 * gives owner access back to the folders it can reach, then deletes the whole tree, swallowing
 * errors through the error_code overloads.
 */
#include "TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <sys/stat.h>

namespace fs = std::filesystem;

TempDir::TempDir()
{
    // mkdtemp replaces the trailing XXXXXX in place, so the template must live in a writable
    // buffer; tmpl.data() is that buffer.
    std::string tmpl = (fs::temp_directory_path() / "zkamp-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = tmpl;
}

TempDir::~TempDir()
{
    // Folders a test made unreadable must be opened up again before removal.
    std::error_code ec;
    // skip_permission_denied lets the walk step over folders it still cannot enter instead of
    // stopping at them.
    for (auto it = fs::recursive_directory_iterator(m_path, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_directory(ec) && !it->is_symlink(ec))
            ::chmod(it->path().c_str(), 0700);
    }
    ::chmod(m_path.c_str(), 0700);
    fs::remove_all(m_path, ec);
    if (ec) { // a second pass after the first one opened nested folders
        ec.clear();
        fs::remove_all(m_path, ec);
    }
}

std::string TempDir::at(std::string_view rel) const
{
    return m_path + "/" + std::string(rel);
}

std::string TempDir::write(std::string_view rel, std::string_view bytes) const
{
    std::string full = at(rel);
    // This overload throws filesystem_error when a parent folder cannot be made.
    fs::create_directories(fs::path(full).parent_path());
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // One check after the write catches both a failed open and a short write.
    if (!out)
        throw std::runtime_error("cannot write " + full);
    return full;
}

std::string TempDir::mkdir(std::string_view rel) const
{
    std::string full = at(rel);
    fs::create_directories(full);
    return full;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    // istreambuf_iterator copies raw bytes, so NUL bytes and a missing final newline are kept.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
