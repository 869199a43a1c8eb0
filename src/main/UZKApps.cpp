/*
 * Keeps the settings file path, which is computed once at start-up, and turns the window's caption
 * into the section prefix. It also moves a rectangle so that it lies inside an area.
 */
#include "UZKApps.h"

#include "SettingsFile.h"

std::string SettingsFileName;

void InitializeZKApps()
{
    SettingsFileName = SettingsFilePath();
}

std::string SectionPrefix(const QString& appTitle)
{
    return SectionPrefix(appTitle.toStdString());
}

QRect FitToScreen(const QRect& window, const QRect& area)
{
    QRect r = window;
    if (r.x() + r.width() > area.x() + area.width())
        r.moveLeft(area.x() + area.width() - r.width());
    if (r.y() + r.height() > area.y() + area.height())
        r.moveTop(area.y() + area.height() - r.height());
    if (r.x() < area.x())
        r.moveLeft(area.x());
    if (r.y() < area.y())
        r.moveTop(area.y());
    // The rectangle is only wider than the area here after its left edge was set to the area's
    // left, so the cut trims the right: width 900 at x 100 in an area 0..800 ends at x 0, width
    // 800.
    if (r.width() > area.width())
        r.setWidth(area.width());
    if (r.height() > area.height())
        r.setHeight(area.height());
    return r;
}
