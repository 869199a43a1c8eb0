/*
 * Turns the program's arguments into one action and at most one folder, and builds the help text,
 * the version text and the absolute start path. Help takes precedence over version, version over
 * an unknown option, and the checks on the folder come last. The build must define ZKAMP_VERSION,
 * or this file does not compile.
 */
#include "CommandLine.h"

#include "FileUri.h"

#include <filesystem>

#ifndef ZKAMP_VERSION
#error "ZKAMP_VERSION is set by the build from the project's version"
#endif

TCommandLine ParseCommandLine(const std::vector<std::string>& args)
{
    TCommandLine out;
    bool help = false;
    bool version = false;
    std::string unknown;
    std::vector<std::string> paths;
    bool options = true;
    for (const std::string& arg : args) {
        // After "--" every argument, even one such as "-x", counts as a folder.
        if (options && arg == "--") {
            options = false;
        } else if (options && (arg == "-h" || arg == "--help")) {
            help = true;
        } else if (options && arg == "--version") {
            version = true;
        } else if (options && !arg.empty() && arg[0] == '-') {
            // Only the first unknown option is reported. Help and version still win, so {"-x",
            // "--help"} gives Help.
            if (unknown.empty())
                unknown = arg;
        } else {
            paths.push_back(arg);
        }
    }
    if (help) {
        out.Action = TCommandAction::Help;
    } else if (version) {
        out.Action = TCommandAction::Version;
    } else if (!unknown.empty()) {
        out.Action = TCommandAction::Error;
        out.Message = "unknown option '" + unknown + "'";
    } else if (paths.size() > 1) {
        out.Action = TCommandAction::Error;
        out.Message = "only one folder can be given";
    } else if (paths.size() == 1 && paths[0].empty()) {
        out.Action = TCommandAction::Error;
        out.Message = "the folder name is empty";
    } else if (paths.size() == 1) {
        out.Path = paths[0];
    }
    return out;
}

std::string HelpText()
{
    return "Usage: zkamp [FOLDER]\n"
           "Plays the MPEG audio files (.mp1, .mp2, .mp3) of a folder and of the folders\n"
           "below it, one album for each folder.\n"
           "\n"
           "  FOLDER         load this folder at start-up, as Load (F5) does; a song\n"
           "                 plays, with its folder (every format) unless the play\n"
           "                 list holds it. When ZK AMP runs already, the running\n"
           "                 player takes it and this start ends.\n"
           "  -h, --help     show this help and end\n"
           "      --version  show the version and end\n"
           "\n"
           "The settings file is $windir/ZKApps.ini when windir is set, otherwise\n"
           "$XDG_CONFIG_HOME/ZKApps.ini (~/.config/ZKApps.ini).\n";
}

std::string VersionText()
{
    return std::string("ZK AMP ") + ZKAMP_VERSION + "\n";
}

std::string StartPath(const std::string& arg, const std::string& cwd)
{
    if (arg.empty())
        return {};
    std::string path = arg;
    // The argument is used as a path as it stands unless FilePathFromUri yields one.
    if (const auto fromUri = FilePathFromUri(arg))
        path = *fromUri;
    if (path.empty() || path[0] != '/')
        path = cwd + "/" + path;
    // Example: "music/../rock/" with cwd "/home/u" becomes "/home/u/music/../rock/", then
    // normalizes to "/home/u/rock/" and ends as "/home/u/rock". The size check keeps "/" itself.
    std::string normal = std::filesystem::path(path).lexically_normal().native();
    while (normal.size() > 1 && normal.back() == '/')
        normal.pop_back();
    return normal;
}
