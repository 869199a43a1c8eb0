#pragma once
// The program's settings file, the names of its sections, the step that keeps the
// window on the screen, and the addresses the program opens.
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

// The author's web site, which Web Site opens, and the address a click on the
// window's notice line writes to. Both stand on the reserved example domain until
// the real addresses are known.
inline constexpr const char* WebSiteAddress = "https://zkamp.example.org/";
inline constexpr const char* MailAddress = "mailto:developers@zkamp.example.org";
