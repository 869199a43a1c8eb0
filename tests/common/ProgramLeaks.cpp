/*
 * Writes a one-line leak-suppression file once, in a temporary directory that lives as long as the
 * process.
 */
#include "ProgramLeaks.h"

#include "TempDir.h"

#include <cstdlib>

std::string ProgramLeakOptions()
{
    static const TempDir dir;
    static const std::string file = dir.write("lsan.supp", "leak:libfontconfig.so\n");
    const char* outer = std::getenv("LSAN_OPTIONS");
    return "print_suppressions=0:suppressions=" + file + (outer && *outer ? ":" + std::string(outer) : std::string());
}
