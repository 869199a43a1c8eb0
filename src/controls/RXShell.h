#pragma once
// The notification-area icon: a small icon that stands for the window while the
// program is minimised to the notification area. It shows a tooltip, animates
// through a list of frames, opens a pop-up menu on the right button and runs the
// menu's default item (or OnDblClick) on a double click.
//
// The shell
// ---------
// TRxTrayIcon drives a QSystemTrayIcon from its own state through three shell
// calls, add, modify and delete:
//   add     hands the current image and the tooltip over and shows the icon;
//           it succeeds only where the desktop has a notification area
//           (QSystemTrayIcon::isSystemTrayAvailable()); elsewhere nothing is
//           shown and the icon stays hidden;
//   modify  hands the current image and the tooltip over to a shown icon;
//   delete  hides the icon.
// Every call is counted (AddCount, ModifyCount, DeleteCount) and reported by
// ShellCalled with what it handed over, so the state machine can be followed
// where no icon can appear (the offscreen platform). Every call happens on the
// UI thread, the component's own. Whether the desktop has a notification area
// is asked of NotificationAreaAvailable, which a subclass may answer for a
// desktop it stands in for.
//
// Added() tells whether the icon stands in the notification area: the last add
// succeeded (a notification area was there to take the icon; it places the icon
// a moment later) and no delete followed. It is false on a desktop without a
// notification area and on the offscreen platform. The window must look at
// it after setting Active to true: when it is false, the window minimises to
// the task bar and must not hide itself, since with no icon the user would have
// no way back to a hidden window. While Active stays true the component keeps
// trying to add the icon at every refresh (and at every frame step while
// animated), so a window that gives up on the notification area sets Active
// back to false.
//
// The icon's states
// -----------------
// Hidden or shown. Setting Active to true shows the icon: it hides it first,
// then, if there is a current image, adds it. While Active is true and the icon
// is not added, every refresh tries to show it again. Setting Active to false,
// a refresh that finds no image, and destruction hide it.
//
// The current image is the frame of Icons at FrameIndex while Animated is true
// (and Icons is not empty), otherwise the still image Icon. A null image hides
// the icon.
//
// The animation
// -------------
// Animated is true only while Icons holds at least one frame. Switching it on
// or off sets the frame index to 0 and refreshes the icon, so switching it off
// shows the still image at once. While the animation is on and the icon has
// been shown (and not hidden since), a UI-thread timer steps the frame every
// Interval milliseconds: 0, 1, 2, 0, ... for three frames, each step a
// refresh (a modify while added, another try to add while not). Hiding the
// icon stops the timer; showing it starts it again.
//
// The mouse
// ---------
// QSystemTrayIcon reports a left press (Trigger), a left double click, a right
// press (Context) and a middle press; the component acts on each as on a press
// followed by a release, after the notification has returned (so a handler may
// hide or destroy the icon). While Enabled is false nothing is acted on.
//   left     OnMouseDown, OnClick, OnMouseUp with the left button;
//   double   the double click, then OnMouseDown (doubleClick true), then
//            OnMouseUp with the left button. Qt reports the presses of a double
//            click as well, so OnClick runs before it;
//   right    OnMouseDown, then the pop-up menu opens at the pointer, or, when
//            it cannot be shown, OnClick with the right button; then OnMouseUp;
//   middle   OnMouseDown and OnMouseUp with the middle button.
// Qt reports no pointer moves over a notification-area icon, so OnMouseMove
// never runs on this platform. The pointer position is the cursor's on the
// screen when the notification arrived.
//
// The double click: while Active is true and a PopupMenu is set, the menu's
// default action (QMenu::defaultAction, shown in bold) is triggered when it is
// one of the menu's items and enabled; otherwise OnDblClick runs.
//
// The pop-up menu opens (QMenu::popup, without waiting for it to close) while
// Active is true and a PopupMenu is set; its actions run from the event loop
// after it closes.
#include "IcoList.h"

#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>

#include <cstdint>

class QTimer;

class TRxTrayIcon : public QObject {
    Q_OBJECT
public:
    // What a shell call was and what it handed over.
    enum TShellOperation { ShellAdd, ShellModify, ShellDelete };
    struct TShellCall {
        TShellOperation Operation = ShellDelete;
        // The image handed over; null for a delete.
        QIcon Image;
        // The index into Icons of that image, or -1 for the still image (and for
        // a delete).
        int Frame = -1;
        // The tooltip handed over; empty for a delete.
        QString Tip;
        // For an add: whether the icon now stands in the notification area.
        bool Succeeded = false;
    };

    // Active true, Enabled true, no images, Animated false, Interval 150, no
    // hint and no menu. Nothing is shown until there is an image.
    explicit TRxTrayIcon(QObject* parent = nullptr);
    // Stops acting on the mouse and on image changes, stops the animation and
    // hides the icon.
    ~TRxTrayIcon() override;

    TRxTrayIcon(const TRxTrayIcon&) = delete;
    TRxTrayIcon& operator=(const TRxTrayIcon&) = delete;

    // The icon is wanted in the notification area. A change shows (true) or
    // hides (false) the icon; the same value again does nothing.
    bool Active() const { return m_active; }
    void SetActive(bool active);
    // Mouse notifications are acted on only while this is true.
    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool enabled) { m_enabled = enabled; }
    // The tooltip's source; a change refreshes the icon. The tooltip is its
    // short part (ShortHint).
    const QString& Hint() const { return m_hint; }
    void SetHint(const QString& hint);
    // The still image; a change refreshes the icon.
    const QIcon& Icon() const { return m_icon; }
    void SetIcon(const QIcon& icon);
    // The animation frames. Any change to the list refreshes the icon.
    TIconList& Icons() { return m_icons; }
    const TIconList& Icons() const { return m_icons; }
    void SetIcons(const TIconList& icons) { m_icons.Assign(icons); }
    // Cycle through Icons instead of showing Icon. Stays false while Icons is
    // empty.
    bool Animated() const { return m_animated; }
    void SetAnimated(bool animated);
    // Milliseconds between frames; takes effect at the next frame. 0 counts as 1.
    std::uint16_t Interval() const { return m_interval; }
    void SetInterval(std::uint16_t milliseconds);
    // The menu for the right button and the source of the double click's
    // default item. Cleared when the menu is destroyed.
    QMenu* PopupMenu() const { return m_popupMenu; }
    void SetPopupMenu(QMenu* menu) { m_popupMenu = menu; }

    // Shows, hides or refreshes the icon as described above. Refresh also
    // switches the animation off when Icons has become empty.
    void Show();
    void Hide();
    void Refresh();

    // The icon stands in the notification area (see above).
    bool Added() const { return m_added; }
    // The animation frame shown while Animated is true.
    int FrameIndex() const { return m_frameIndex; }
    // The animation timer runs: Animated is true and the icon has been shown.
    bool Animating() const;

    // The shell calls made so far, and the last one that handed an image over.
    int AddCount() const { return m_addCount; }
    int ModifyCount() const { return m_modifyCount; }
    int DeleteCount() const { return m_deleteCount; }
    const TShellCall& LastHandedOver() const { return m_lastHandedOver; }
    // The icon in the notification area, for the window's own use of it (for
    // example its geometry); the component keeps it in line with its state.
    // It is made at its first use: a window that never goes to the
    // notification area never asks the desktop for one.
    QSystemTrayIcon* TrayIcon();

    // The tooltip shown for a hint: the text before the first "|" (all of it
    // when there is none), cut to 63 characters; a character made of two UTF-16
    // units is not cut in half.
    static QString ShortHint(const QString& hint);

protected:
    // Whether the desktop has a notification area that takes the icon:
    // QSystemTrayIcon::isSystemTrayAvailable().
    virtual bool NotificationAreaAvailable() const;

signals:
    void OnClick(Qt::MouseButton button, Qt::KeyboardModifiers shift, const QPoint& pos);
    // A double click that no default menu item took.
    void OnDblClick();
    void OnMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, bool doubleClick, const QPoint& pos);
    void OnMouseMove(Qt::KeyboardModifiers shift, const QPoint& pos);
    void OnMouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, const QPoint& pos);
    // After every shell call.
    void ShellCalled(const TRxTrayIcon::TShellCall& call);

private:
    // The mouse messages a notification is turned into: a press and a release.
    enum TMouseMessage {
        LeftDown,
        LeftUp,
        LeftDoubleClick,
        RightDown,
        RightUp,
        MiddleDown,
        MiddleUp,
    };

    void Activated(QSystemTrayIcon::ActivationReason reason);
    void Notify(QSystemTrayIcon::ActivationReason reason, const QPoint& pos, Qt::KeyboardModifiers shift);
    void MouseMessage(TMouseMessage message, const QPoint& pos, Qt::KeyboardModifiers shift);
    void Click(Qt::MouseButton button, const QPoint& pos, Qt::KeyboardModifiers shift);
    void DblClick();
    bool ShowPopupMenu(const QPoint& pos);

    // The image shown now and its index into Icons (-1 for the still image).
    QIcon CurrentImage(int& frame) const;
    void FrameStep();
    void IconsChanged();

    bool ShellAddIcon(const QIcon& image, int frame);
    void ShellModifyIcon(const QIcon& image, int frame);
    void ShellDeleteIcon();

    bool m_active = true;
    bool m_enabled = true;
    QString m_hint;
    QIcon m_icon;
    TIconList m_icons;
    bool m_animated = false;
    std::uint16_t m_interval = 150;
    QPointer<QMenu> m_popupMenu;

    QSystemTrayIcon* m_tray = nullptr;
    QTimer* m_animation = nullptr;
    bool m_added = false;
    bool m_destroying = false;
    // Buttons that went down on the icon and have not come up yet.
    bool m_leftPressed = false;
    bool m_rightPressed = false;
    int m_frameIndex = 0;

    int m_addCount = 0;
    int m_modifyCount = 0;
    int m_deleteCount = 0;
    TShellCall m_lastHandedOver;
};

Q_DECLARE_METATYPE(TRxTrayIcon::TShellCall)
