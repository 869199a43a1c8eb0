#include "RXShell.h"

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QThread>
#include <QTimer>

#include <algorithm>

TRxTrayIcon::TRxTrayIcon(QObject* parent)
    : QObject(parent)
    , m_animation(new QTimer(this))
{
    m_animation->setInterval(m_interval);
    connect(m_animation, &QTimer::timeout, this, &TRxTrayIcon::FrameStep);
    connect(&m_icons, &TIconList::Changed, this, &TRxTrayIcon::IconsChanged);
}

TRxTrayIcon::~TRxTrayIcon()
{
    m_destroying = true;
    m_enabled = false;
    disconnect(&m_icons, nullptr, this, nullptr);
    m_animation->stop();
    m_animated = false;
    Hide();
}

void TRxTrayIcon::SetActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    if (active)
        Show();
    else
        Hide();
}

void TRxTrayIcon::SetHint(const QString& hint)
{
    if (hint == m_hint)
        return;
    m_hint = hint;
    Refresh();
}

void TRxTrayIcon::SetIcon(const QIcon& icon)
{
    m_icon = icon;
    Refresh();
}

void TRxTrayIcon::SetAnimated(bool animated)
{
    const bool on = animated && m_icons.Count() > 0;
    if (on == m_animated)
        return;
    m_animated = on;
    // A fresh animation runs at once on an icon that stands in the
    // notification area; otherwise it waits for the icon to be shown.
    if (on && m_added)
        m_animation->start();
    else
        m_animation->stop();
    m_frameIndex = 0;
    Refresh();
}

void TRxTrayIcon::SetInterval(std::uint16_t milliseconds)
{
    m_interval = milliseconds;
    // A zero interval would step the frame every time the event loop turns.
    m_animation->setInterval(std::max<int>(1, milliseconds));
}

QSystemTrayIcon* TRxTrayIcon::TrayIcon()
{
    // Making a QSystemTrayIcon asks the desktop over the session bus whether it
    // hosts status notifier items, a wait the window's start need not have.
    if (!m_tray) {
        m_tray = new QSystemTrayIcon(this);
        connect(m_tray, &QSystemTrayIcon::activated, this, &TRxTrayIcon::Activated);
    }
    return m_tray;
}

bool TRxTrayIcon::Animating() const
{
    return m_animation->isActive();
}

QString TRxTrayIcon::ShortHint(const QString& hint)
{
    constexpr qsizetype kMaxTip = 63;
    QString tip = hint.left(hint.indexOf(QLatin1Char('|')));
    if (tip.size() > kMaxTip) {
        qsizetype end = kMaxTip;
        if (tip.at(end - 1).isHighSurrogate() && tip.at(end).isLowSurrogate())
            --end;
        tip.truncate(end);
    }
    return tip;
}

QIcon TRxTrayIcon::CurrentImage(int& frame) const
{
    if (m_animated && m_icons.Count() > 0) {
        frame = std::clamp(m_frameIndex, 0, m_icons.Count() - 1);
        return m_icons.Get(frame);
    }
    frame = -1;
    return m_icon;
}

void TRxTrayIcon::Show()
{
    Hide();
    int frame = -1;
    const QIcon image = CurrentImage(frame);
    if (image.isNull())
        return;
    m_leftPressed = false;
    m_rightPressed = false;
    const bool added = ShellAddIcon(image, frame);
    // Some notification areas take the icon without its tooltip when the tip
    // is empty; a second hand-over settles it.
    if (added && ShortHint(m_hint).isEmpty())
        ShellModifyIcon(image, frame);
    if (m_animated)
        m_animation->start();
}

void TRxTrayIcon::Hide()
{
    ShellDeleteIcon();
    m_added = false;
    m_leftPressed = false;
    m_rightPressed = false;
    m_animation->stop();
}

void TRxTrayIcon::Refresh()
{
    if (m_destroying)
        return;
    // Switching the animation off refreshes the icon by itself.
    if (m_icons.Count() == 0 && m_animated) {
        SetAnimated(false);
        return;
    }
    if (m_added) {
        int frame = -1;
        const QIcon image = CurrentImage(frame);
        if (image.isNull())
            Hide();
        else
            ShellModifyIcon(image, frame);
    } else if (m_active) {
        Show();
    }
}

void TRxTrayIcon::FrameStep()
{
    if (m_destroying || !m_animated)
        return;
    if (++m_frameIndex >= m_icons.Count())
        m_frameIndex = 0;
    Refresh();
}

void TRxTrayIcon::IconsChanged()
{
    Refresh();
}

// ---- the shell ---------------------------------------------------------------

bool TRxTrayIcon::NotificationAreaAvailable() const
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

bool TRxTrayIcon::ShellAddIcon(const QIcon& image, int frame)
{
    Q_ASSERT(QThread::currentThread() == thread());
    ++m_addCount;
    const QString tip = ShortHint(m_hint);
    // Without a notification area QSystemTrayIcon would keep the icon pending
    // and show it by itself once one appears, while this component counts it
    // as hidden; so it is asked to show the icon only where it can.
    bool added = NotificationAreaAvailable();
    if (added) {
        QSystemTrayIcon* tray = TrayIcon();
        tray->setIcon(image);
        if (tray->toolTip() != tip)
            tray->setToolTip(tip);
        tray->show();
        added = tray->isVisible();
    }
    m_added = added;
    m_lastHandedOver = TShellCall { ShellAdd, image, frame, tip, added };
    emit ShellCalled(m_lastHandedOver);
    return added;
}

void TRxTrayIcon::ShellModifyIcon(const QIcon& image, int frame)
{
    Q_ASSERT(QThread::currentThread() == thread());
    ++m_modifyCount;
    const QString tip = ShortHint(m_hint);
    QSystemTrayIcon* tray = TrayIcon();
    tray->setIcon(image);
    // Handing the same tip over again would make some notification areas
    // redraw it with every frame.
    if (tray->toolTip() != tip)
        tray->setToolTip(tip);
    m_lastHandedOver = TShellCall { ShellModify, image, frame, tip, m_added };
    emit ShellCalled(m_lastHandedOver);
}

void TRxTrayIcon::ShellDeleteIcon()
{
    Q_ASSERT(QThread::currentThread() == thread());
    ++m_deleteCount;
    if (m_tray)
        m_tray->hide();
    emit ShellCalled(TShellCall {});
}

// ---- the mouse ---------------------------------------------------------------

void TRxTrayIcon::Activated(QSystemTrayIcon::ActivationReason reason)
{
    // The notification comes from inside QSystemTrayIcon's own event handling,
    // and a handler may hide the icon (a double click restores the window),
    // which destroys the notification area's window on some platforms. So the
    // notification is acted on once it has returned, with the pointer and the
    // keys as they were when it came.
    const QPoint pos = QCursor::pos();
    const Qt::KeyboardModifiers shift = QGuiApplication::queryKeyboardModifiers();
    QMetaObject::invokeMethod(
        this, [this, reason, pos, shift] { Notify(reason, pos, shift); }, Qt::QueuedConnection);
}

void TRxTrayIcon::Notify(QSystemTrayIcon::ActivationReason reason, const QPoint& pos, Qt::KeyboardModifiers shift)
{
    if (!m_enabled)
        return;
    TMouseMessage down;
    TMouseMessage up;
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        down = LeftDown;
        up = LeftUp;
        break;
    case QSystemTrayIcon::DoubleClick:
        down = LeftDoubleClick;
        up = LeftUp;
        break;
    case QSystemTrayIcon::Context:
        down = RightDown;
        up = RightUp;
        break;
    case QSystemTrayIcon::MiddleClick:
        down = MiddleDown;
        up = MiddleUp;
        break;
    default:
        return;
    }
    const QPointer<TRxTrayIcon> self(this);
    MouseMessage(down, pos, shift);
    // A handler of the press may have destroyed the component.
    if (self)
        MouseMessage(up, pos, shift);
}

void TRxTrayIcon::MouseMessage(TMouseMessage message, const QPoint& pos, Qt::KeyboardModifiers shift)
{
    const QPointer<TRxTrayIcon> self(this);
    switch (message) {
    case LeftDown:
        m_leftPressed = true;
        emit OnMouseDown(Qt::LeftButton, shift, false, pos);
        break;
    case LeftUp:
        if (m_leftPressed) {
            m_leftPressed = false;
            Click(Qt::LeftButton, pos, shift);
        }
        if (self)
            emit OnMouseUp(Qt::LeftButton, shift, pos);
        break;
    case LeftDoubleClick:
        DblClick();
        if (self)
            emit OnMouseDown(Qt::LeftButton, shift, true, pos);
        break;
    case RightDown:
        m_rightPressed = true;
        emit OnMouseDown(Qt::RightButton, shift, false, pos);
        break;
    case RightUp:
        if (m_rightPressed) {
            m_rightPressed = false;
            Click(Qt::RightButton, pos, shift);
        }
        if (self)
            emit OnMouseUp(Qt::RightButton, shift, pos);
        break;
    case MiddleDown:
        emit OnMouseDown(Qt::MiddleButton, shift, false, pos);
        break;
    case MiddleUp:
        emit OnMouseUp(Qt::MiddleButton, shift, pos);
        break;
    }
}

void TRxTrayIcon::Click(Qt::MouseButton button, const QPoint& pos, Qt::KeyboardModifiers shift)
{
    if (button == Qt::RightButton && ShowPopupMenu(pos))
        return;
    emit OnClick(button, shift, pos);
}

void TRxTrayIcon::DblClick()
{
    if (m_active && m_popupMenu) {
        QAction* item = m_popupMenu->defaultAction();
        if (item && item->isEnabled() && m_popupMenu->actions().contains(item)) {
            item->trigger();
            return;
        }
    }
    emit OnDblClick();
}

bool TRxTrayIcon::ShowPopupMenu(const QPoint& pos)
{
    if (!m_active || !m_popupMenu)
        return false;
    // Another menu of the program that is still open closes first.
    if (QWidget* open = QApplication::activePopupWidget(); open && open != m_popupMenu)
        open->close();
    m_popupMenu->popup(pos);
    return true;
}
