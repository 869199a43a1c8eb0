// Program entry: read the command line, fix the settings file's name, create the
// main window, publish the player on the desktop's session bus and run the
// message loop until the window closes.
#include "CommandLine.h"
#include "FontConfigWarmUp.h"
#include "PlayerProgram.h"
#include "UZKApps.h"
#include "ZKApplication.h"

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::vector<std::string> Arguments(int argc, char** argv)
{
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i]);
    return args;
}

std::string CurrentFolder()
{
    std::vector<char> buffer(4096);
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (buffer.size() > (1u << 20))
            return "/";
        buffer.resize(buffer.size() * 2);
    }
    return buffer.data();
}

} // namespace

int main(int argc, char** argv)
{
    // Help and version need no display: they are answered before anything starts.
    const TCommandLine asked = ParseCommandLine(Arguments(argc, argv));
    if (asked.Action == TCommandAction::Help || asked.Action == TCommandAction::Version) {
        std::fputs((asked.Action == TCommandAction::Help ? HelpText() : VersionText()).c_str(), stdout);
        return 0;
    }

    // Read while the application object connects to the display and the window is made.
    const TFontConfigWarmUp fonts;
    InitializeZKApps();
    TZKApplication app(argc, argv);
    // The application object has taken out Qt's own options.
    const TCommandLine commandLine = ParseCommandLine(Arguments(argc, argv));
    if (commandLine.Action == TCommandAction::Error) {
        std::fprintf(stderr, "zkamp: %s\nTry 'zkamp --help' for more information.\n", commandLine.Message.c_str());
        return 2;
    }
    const std::string startPath = StartPath(commandLine.Path, CurrentFolder());

    const TPlayerProgram program(startPath);
    return TZKApplication::exec();
}
