#pragma once
// The decisions of the window's modes, as plain functions of plain values, so that
// each can be checked without a window: the heights of the compact layout, the
// enabling of Minimize and Restore, and the split of a command's hint. The window
// (UFormMainWindowModes.cpp, UFormMainCommands.cpp) reads its state, calls them and
// applies the result.
#include <QString>

// The compact layout: the window loses the band from the position bar's top down to
// the notice line's top, and the notice line moves up into the position bar's place.
struct TCompactPlace {
    // The window's new height, outer or inner alike: the same band goes from both.
    int Height = 0;
    // The new top of the notice line.
    int NoticeTop = 0;

    bool operator==(const TCompactPlace&) const = default;
};

// The compact place for a window of the given height whose notice line stands at
// noticeTop and whose position bar starts at trackBarTop. With the design layout
// (212, 187, 102) the window becomes 85 pixels shorter (127) and the notice line
// stands at 102.
TCompactPlace CompactPlace(int height, int noticeTop, int trackBarTop);

struct TMinimizeEnabled {
    bool Minimize = false;
    bool Restore = false;
    bool Exit = false;
    bool About = false;
    // Restore is the pop-up menu's default item (shown in bold, and the item a
    // double click on the notification-area icon runs).
    bool RestoreIsDefault = false;

    bool operator==(const TMinimizeEnabled&) const = default;
};

// The rule of Minimize: enabled exactly while the notification-area icon is not
// active; Restore exactly when Minimize is not, and then the default item; Exit and
// About always.
TMinimizeEnabled ActMinimizeRule(bool trayIconActive);

// A command's hint holds a short part and a long part, parted by the first '|'.
// The short part is the tool tip; the long part the status tip. Without a '|' both
// parts are the whole hint.
QString ShortHint(const QString& hint);
QString LongHint(const QString& hint);

// Whether the window system tells a program where its window is and lets it place
// it: not on Wayland (Qt's platforms "wayland", "wayland-egl" and the like), where a
// window's place is the compositor's alone and Qt reports none.
bool PlatformKnowsWindowPlace(const QString& platformName);
