#pragma once
// The ways the desktop or a terminal ends the program, wired to the window: the
// shutdown signals (the session's end, `kill`, Ctrl+C) and the session manager's
// request to quit. Each ends the program the way Exit does, whatever state the
// window is in, and the close saves the settings once.
class TFormMain;
class TShutdownSignals;

void EndProgramOnRequest(TShutdownSignals& shutdown, TFormMain& form);
