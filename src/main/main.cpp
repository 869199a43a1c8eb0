// Program entry: read the command line, fix the settings file's name, create the
// main window, publish the player on the desktop's session bus and run the
// message loop until the window closes.
#include "CommandLine.h"
#include "CoverArtLookup.h"
#include "FontConfigWarmUp.h"
#include "MprisService.h"
#include "ProgramEnd.h"
#include "ShutdownSignals.h"
#include "UFormMain.h"
#include "UZKApps.h"
#include "ZKApplication.h"

#include <QDBusConnection>
#include <QTimer>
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

    TShutdownSignals shutdown;
    // A copy that runs already takes the folder over the bus; the single-instance
    // guard then ends this start quietly while the window is made.
    if (!startPath.empty())
        OpenInRunningPlayer(QDBusConnection::sessionBus(), startPath);
    TFormMain form;
    // The open song's picture, for the desktop and the About box: looked up off the
    // UI thread from the first song the start-up opens on, after the cache of
    // pictures has been cleaned.
    TCoverArtLookup coverArt(&form.Player);
    // A signal or the session's end ends the program the way Exit does, in whatever
    // state the window is: shown, minimised, hidden in the notification area, with
    // a dialog or a message box open, also during the start-up's own message boxes.
    EndProgramOnRequest(shutdown, form);
    shutdown.Watch();
    form.show();
    // Media keys and desktop widgets reach the player from here on; without a
    // session bus, or with the name taken, the player runs as it would without them.
    TMprisService mpris(&form.Player, QDBusConnection::sessionBus(), &coverArt);
    form.ConnectDesktop(mpris);
    mpris.Register();
    // The folder from the command line loads once the loop runs, after the start-up
    // has read the settings, as Load would load it; its messages then show like
    // any other, and a signal can close them.
    if (!startPath.empty())
        QTimer::singleShot(0, &form, [&form, startPath] { form.OpenPath(startPath); });
    return TZKApplication::exec();
}
