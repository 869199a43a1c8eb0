// Shared main of every suite. Before any test runs, HOME, XDG_CONFIG_HOME,
// XDG_DATA_HOME, XDG_CACHE_HOME, XDG_RUNTIME_DIR and windir point into a scratch
// folder of this run, so that nothing a test does (the settings file, Qt's
// file-dialog history, caches, the single-instance lock files) can reach the
// user's own files or a player the user runs. The folder is removed at the end.
// A suite whose process ends before its tests have all run (something called
// exit, as a second copy of the program does) fails instead of passing quietly.
// Built with ZK_TEST_QT, the suite runs under a QApplication on the offscreen
// platform unless QT_QPA_PLATFORM says otherwise; a suite that defines
// ZK_TEST_APPLICATION (the class) and ZK_TEST_APPLICATION_HEADER runs under that
// subclass of QApplication instead, as the program does. Built with ZK_TEST_CORE, it
// runs under a QCoreApplication: an event loop without any window system.
#include "TempDir.h"

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef ZK_TEST_QT
#include <QApplication>
#ifdef ZK_TEST_APPLICATION_HEADER
#include ZK_TEST_APPLICATION_HEADER
#endif
#endif
#ifdef ZK_TEST_CORE
#include <QCoreApplication>
#endif

namespace {

bool g_testsFinished = false;

void failOnEarlyExit()
{
    if (g_testsFinished)
        return;
    std::fputs("test main: the process ended before its tests had all run\n", stderr);
    std::fflush(stderr);
    _exit(1);
}

int runTests()
{
    const int result = RUN_ALL_TESTS();
    g_testsFinished = true;
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    TempDir home;
    const std::string config = home.mkdir(".config");
    setenv("HOME", home.path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    setenv("XDG_DATA_HOME", home.mkdir(".local/share").c_str(), 1);
    setenv("XDG_CACHE_HOME", home.mkdir(".cache").c_str(), 1);
    setenv("windir", config.c_str(), 1);
    const std::string runtime = home.mkdir("runtime");
    ::chmod(runtime.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    std::atexit(failOnEarlyExit);

    ::testing::InitGoogleTest(&argc, argv);
#ifdef ZK_TEST_QT
    if (std::getenv("QT_QPA_PLATFORM") == nullptr || *std::getenv("QT_QPA_PLATFORM") == '\0')
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
#ifdef ZK_TEST_APPLICATION
    ZK_TEST_APPLICATION app(argc, argv);
#else
    QApplication app(argc, argv);
#endif
    return runTests();
#elif defined(ZK_TEST_CORE)
    QCoreApplication app(argc, argv);
    return runTests();
#else
    return runTests();
#endif
}
