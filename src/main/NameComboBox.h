#pragma once
// The drop-down list of album or song names. Album and song names can be far longer
// than the list is wide, so:
//  - closed, the list shows the selected name whole when it fits, and otherwise
//    elided with an ellipsis at the right, never cut through a letter;
//  - open, the drop-down is as wide as the longest name of the list it shows now,
//    never narrower than the closed list and never wider than the screen, so that
//    every name can be read whole.
#include <QComboBox>

class TNameComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit TNameComboBox(QWidget* parent = nullptr);

    // The text the closed list shows for the selected name.
    QString ShownText() const;
    // The room for that text, in pixels: the style's text field less the one pixel
    // the label keeps free at each side.
    int TextRoom() const;
    // The width the open drop-down's list asks for: the row of its widest entry as the
    // style draws it (the name with the row's margins), the frame, and the scroll bar
    // where the list shows one; at most the width of the screen the list is on.
    int PopupListWidth() const;

    void showPopup() override;

protected:
    void paintEvent(QPaintEvent* event) override;
};
