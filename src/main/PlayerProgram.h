#pragma once
// The program as main makes it once the application object exists and the command line
// is read: the window made and shown, the ways the desktop ends the program wired to it,
// and the player published on the desktop's session bus. The start-up benchmark makes
// it the same way, so that it times the program's own start.
#include <memory>
#include <string>

#include "ShutdownSignals.h"

class TCoverArtLookup;
class TFormMain;
class TMprisService;

class TPlayerProgram {
public:
    // startPath: the folder or song of the command line, made absolute; empty for
    // none. A copy of the player that runs already is handed it over the bus first.
    explicit TPlayerProgram(const std::string& startPath);
    ~TPlayerProgram();
    TPlayerProgram(const TPlayerProgram&) = delete;
    TPlayerProgram& operator=(const TPlayerProgram&) = delete;

    TFormMain& Form() { return *m_form; }

private:
    // Ended in the reverse order: the bus's service, the picture lookup, the
    // window, the signals.
    TShutdownSignals m_shutdown;
    std::unique_ptr<TFormMain> m_form;
    std::unique_ptr<TCoverArtLookup> m_coverArt;
    std::unique_ptr<TMprisService> m_mpris;
};
