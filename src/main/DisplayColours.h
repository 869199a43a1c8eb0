#pragma once
// Colours of the display panel, shared by the files of the main window.
#include <QColor>
#include <QLabel>

inline const QColor kDisplayBack(0, 0, 0); // the panel
inline const QColor kLime(0, 255, 0); // times; an option label that is on
inline const QColor kGreen(0, 128, 0); // an option label that is off
inline const QColor kModeRed(255, 0, 0); // the mode label

// Sets the label's text colour; a colour it already has changes nothing.
inline void SetFontColor(QLabel* label, const QColor& color)
{
    QPalette palette = label->palette();
    if (palette.color(QPalette::WindowText) == color)
        return;
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}
