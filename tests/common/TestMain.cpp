// Shared main of every suite. Before any test runs, HOME, XDG_CONFIG_HOME,
// XDG_DATA_HOME, XDG_CACHE_HOME and windir point into a scratch folder of this
// run, so that nothing a test does (the settings file, Qt's file-dialog history,
// caches) can reach the user's own files. The folder is removed at the end.
// Built with ZK_TEST_QT, the suite runs under a QApplication on the offscreen
// platform unless QT_QPA_PLATFORM says otherwise; a suite that defines
// ZK_TEST_APPLICATION (the class) and ZK_TEST_APPLICATION_HEADER runs under that
// subclass of QApplication instead, as the program does.
#include "TempDir.h"

#include <cstdlib>
#include <gtest/gtest.h>

#ifdef ZK_TEST_QT
#include <QApplication>
#ifdef ZK_TEST_APPLICATION_HEADER
#include ZK_TEST_APPLICATION_HEADER
#endif
#endif

int main(int argc, char** argv)
{
    TempDir home;
    const std::string config = home.mkdir(".config");
    setenv("HOME", home.path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    setenv("XDG_DATA_HOME", home.mkdir(".local/share").c_str(), 1);
    setenv("XDG_CACHE_HOME", home.mkdir(".cache").c_str(), 1);
    setenv("windir", config.c_str(), 1);

    ::testing::InitGoogleTest(&argc, argv);
#ifdef ZK_TEST_QT
    if (std::getenv("QT_QPA_PLATFORM") == nullptr || *std::getenv("QT_QPA_PLATFORM") == '\0')
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
#ifdef ZK_TEST_APPLICATION
    ZK_TEST_APPLICATION app(argc, argv);
#else
    QApplication app(argc, argv);
#endif
    return RUN_ALL_TESTS();
#else
    return RUN_ALL_TESTS();
#endif
}
