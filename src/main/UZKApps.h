#pragma once
// The program's settings file, the names of its sections, and the step that keeps
// the window on the screen.
#include <QRect>
#include <QString>
#include <string>

// The settings file's full path for this run (see SettingsFilePath for where it
// lies). Set by InitializeZKApps; fixed from then on.
extern std::string SettingsFileName;

// Computes SettingsFileName from the environment. The program entry calls it once,
// before the main window exists. Tests call it again after pointing windir
// elsewhere, as a new run of the program would see it.
void InitializeZKApps();

// The start of the settings file's section names, from the window's caption as
// designed: the caption up to its last space ("ZK AMP 3.7" gives "ZK AMP").
std::string SectionPrefix(const QString& appTitle);

// The window's outer rectangle moved, and shrunk only where it is larger than the
// area, so that it lies inside the area: first its right and bottom edges are
// brought inside, then its left and top edges, then a width or height larger than
// the area's is cut to it. The window keeps to the whole primary screen, as it
// always has; the area is that screen's full geometry, not its work area.
QRect FitToScreen(const QRect& window, const QRect& area);
