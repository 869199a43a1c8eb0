#pragma once
// The program's command line: "zkamp [FOLDER]", "zkamp --help", "zkamp --version".
//
// The arguments are byte strings, like every path of the player: a folder whose
// name is not valid UTF-8 is taken as it is. Qt's own options (-platform, -style
// and the like) are taken out by the application object before the arguments get
// here.
#include <string>
#include <vector>

enum class TCommandAction {
    Run,     // start the player, loading Path when it is not empty
    Help,    // print HelpText and end
    Version, // print VersionText and end
    Error,   // print Message and a pointer to --help, end with code 2
};

struct TCommandLine {
    TCommandAction Action = TCommandAction::Run;
    // The folder (or song) given, as written; empty when none.
    std::string Path;
    // What is wrong with the arguments, for Error.
    std::string Message;
};

// Reads the arguments that follow the program's name. "-h" or "--help" anywhere
// before "--" asks for the help, else "--version" for the version, whatever else
// is there. Otherwise every other argument that starts with "-" (before "--") is
// an unknown option; after "--" every argument is a path. At most one path, and
// not an empty one.
TCommandLine ParseCommandLine(const std::vector<std::string>& args);

// The usage text, ending with a line break.
std::string HelpText();
// "ZK AMP" and the version, ending with a line break.
std::string VersionText();

// The folder or song a path argument names, as the player loads it: a file URI
// becomes its path; a relative path is taken from the folder cwd; "." and ".."
// parts and doubled delimiters are resolved in the text itself (links are not
// followed); no trailing delimiter except for the root. Empty for an empty path.
std::string StartPath(const std::string& arg, const std::string& cwd);
