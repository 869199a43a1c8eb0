/*
 * Holds the pure rules behind the window modes: the compact height, which minimise commands are
 * enabled, the split of a hint at its first bar, and whether the platform reports window places.
 */
#include "WindowModes.h"

TCompactPlace CompactPlace(int height, int noticeTop, int trackBarTop)
{
    // The band from the track bar's top down to the notice is cut out, and the notice moves up to
    // the track bar's top: height 210, notice 187, track bar 150 gives height 173, notice 150.
    return { height - (noticeTop - trackBarTop), trackBarTop };
}

TMinimizeEnabled ActMinimizeRule(bool trayIconActive)
{
    TMinimizeEnabled e;
    e.Minimize = !trayIconActive;
    e.Restore = !e.Minimize;
    e.Exit = true;
    e.About = true;
    e.RestoreIsDefault = e.Restore;
    return e;
}

QString ShortHint(const QString& hint)
{
    const qsizetype bar = hint.indexOf(QLatin1Char('|'));
    return bar < 0 ? hint : hint.left(bar);
}

QString LongHint(const QString& hint)
{
    const qsizetype bar = hint.indexOf(QLatin1Char('|'));
    return bar < 0 ? hint : hint.mid(bar + 1);
}

bool PlatformKnowsWindowPlace(const QString& platformName)
{
    return !platformName.startsWith(QLatin1String("wayland"));
}
