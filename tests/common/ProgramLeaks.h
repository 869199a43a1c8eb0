#pragma once
// For the tests that start the real program in a sanitizer build.
#include <string>

// The LSAN_OPTIONS for a started copy of the program. A second copy ends by exit()
// from inside its window's creation, past the application object's clean-up, and
// fontconfig's caches of the fonts loaded by then stay unfreed at that exit. Leaks of
// the program's own code still count. Options already set in LSAN_OPTIONS are kept.
std::string ProgramLeakOptions();
