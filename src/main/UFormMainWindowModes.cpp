// The window's modes: the compact layout, minimising to the task bar or the
// notification area, restoring, keeping the window on the screen, and the
// commands that leave the window: Exit, Web Site and the notice line's mail.
#include "UFormMain.h"

#include "IcoList.h"
#include "RXShell.h"
#include "UZKApps.h"
#include "WindowModes.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QToolBar>
#include <QUrl>
#include <QWindow>
#include <QWindowStateChangeEvent>

#include "NameComboBox.h"

void TFormMain::CreateNotice()
{
    txtCopyright = new QLabel(QStringLiteral("\u00A9 2026 ZK AMP developers"), this);
    txtCopyright->setGeometry(15, 187, 182, 13);
    txtCopyright->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    QFont font = txtCopyright->font();
    font.setPixelSize(11);
    txtCopyright->setFont(font);
    txtCopyright->setCursor(Qt::PointingHandCursor);
    txtCopyright->setToolTip(QStringLiteral("Write to the developers"));
}

void TFormMain::CreateTrayIcon()
{
    UseTrayIcon(new TRxTrayIcon(this));
}

void TFormMain::UseTrayIcon(TRxTrayIcon* icon)
{
    delete RxTrayIcon1;
    RxTrayIcon1 = icon;
    // Not wanted until the first minimise to the notification area.
    RxTrayIcon1->SetActive(false);
    RxTrayIcon1->SetHint(windowTitle());
    RxTrayIcon1->SetIcon(TIconList::ResourceIcon(QStringLiteral(":/tray/still.png")));
    TIconList& frames = RxTrayIcon1->Icons();
    frames.BeginUpdate();
    for (const char* frame : { ":/tray/frame0.png", ":/tray/frame1.png", ":/tray/frame2.png" })
        frames.AddResource(QString::fromLatin1(frame));
    frames.EndUpdate();
    RxTrayIcon1->SetPopupMenu(PUMain);
    connect(RxTrayIcon1, &TRxTrayIcon::OnDblClick, this, [this] { Guarded([this] { ActRestoreExecute(); }); });
}

void TFormMain::LeaveTaskBar()
{
    // Later, from the event loop: a minimise may be on its way to showing the
    // window (showMinimized shows it after setting the state), and the window must
    // still be minimised and the icon still stand then.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (isMinimized() && RxTrayIcon1->Active() && RxTrayIcon1->Added() && !isHidden()) {
                m_hiddenInTray = true;
                hide();
            }
        },
        Qt::QueuedConnection);
}

// ---- the compact layout ----------------------------------------------------

void TFormMain::CompactChanged(bool on)
{
    if (on) {
        // The height kept is the inner one: the band taken out is the same either
        // way, and a frame the window manager adds later cannot spoil it.
        m_fullHeight = height();
        m_fullNoticeTop = txtCopyright->y();
        const TCompactPlace place = CompactPlace(m_fullHeight, m_fullNoticeTop, PnlTrackBar->y());
        txtCopyright->move(txtCopyright->x(), place.NoticeTop);
        setFixedHeight(place.Height);
        FitToScreen();
    } else {
        setFixedHeight(m_fullHeight);
        txtCopyright->move(txtCopyright->x(), m_fullNoticeTop);
    }
    PnlTrackBar->setVisible(!on);
    // The tool bar is never hidden, so the lists stay shown in both layouts; in the
    // compact one they lie below the window's edge.
    edAlbum->setVisible(!ToolBar1->isHidden());
    edSong->setVisible(!edAlbum->isHidden());
    ActLoopUpdate();
}

void TFormMain::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Only the bare background: double clicks on the panel, a label, a list or the
    // tool bar reach the window too, from the control under the pointer.
    if (event->button() == Qt::LeftButton && !childAt(event->position().toPoint())) {
        Guarded([this] { ActCompactExecute(); });
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

// ---- minimise and restore --------------------------------------------------

void TFormMain::ActMinimizeExecute()
{
    if (!isMinimized())
        showMinimized();
}

void TFormMain::ActRestoreExecute()
{
    if (!isMinimized())
        return;
    m_hiddenInTray = false;
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void TFormMain::StartMinimised()
{
    ActMinimizeExecute();
}

void TFormMain::changeEvent(QEvent* event)
{
    // Whatever minimised or restored the window (a command, its title bar, the task
    // bar, the start-up request), the handlers follow.
    if (event->type() == QEvent::WindowStateChange) {
        const bool was = static_cast<QWindowStateChangeEvent*>(event)->oldState() & Qt::WindowMinimized;
        const bool now = isMinimized();
        if (m_hiddenInTray && was && !now) {
            // Hidden in the notification area, the window stays minimised, whatever
            // the window system reports as it takes the hidden window off the
            // screen (on a busy machine it may report a restore): only Restore
            // brings it back. The state is put back without running the handlers.
            setWindowState(windowState() | Qt::WindowMinimized);
        } else if (m_hiddenInTray) {
            // The state put back just above.
        } else if (now && !m_minimisedApplied) {
            // The handlers follow the state the window ends in, not each report: a
            // window manager may report a restore and a minimise again while it
            // maps a window that is being minimised, and the last word counts.
            Guarded([this] { ApplicationEvents1Minimize(); });
        } else if (!now && m_minimisedApplied) {
            Guarded([this] { ApplicationEvents1Restore(); });
        }
        FollowMeterSight();
    }
    QWidget::changeEvent(event);
}

void TFormMain::ApplicationEvents1Minimize()
{
    m_minimisedApplied = true;
    if (ActMinimizeToTray->isChecked()) {
        PUMain->setDefaultAction(MnRestore);
        ActRestore->setEnabled(true);
        ActMinimize->setEnabled(false);
        // The animation is chosen before the icon is added.
        RxTrayIcon1->SetAnimated(Player.Playing() > 0);
        RxTrayIcon1->SetActive(true);
        if (RxTrayIcon1->Added()) {
            LeaveTaskBar();
        } else {
            // No notification area took the icon (a desktop without one): a hidden
            // window could not be brought back, so the window is minimised to the
            // task bar instead, as with the option off.
            RxTrayIcon1->SetActive(false);
            RxTrayIcon1->SetAnimated(false);
            PUMain->setDefaultAction(nullptr);
            ActRestore->setEnabled(false);
            ActMinimize->setEnabled(true);
        }
    }
    Minimised = true;
}

void TFormMain::ApplicationEvents1Restore()
{
    m_minimisedApplied = false;
    if (PUMain->defaultAction() == MnRestore)
        PUMain->setDefaultAction(nullptr);
    ActRestore->setEnabled(false);
    ActMinimize->setEnabled(true);
    RxTrayIcon1->SetActive(false);
    RxTrayIcon1->SetAnimated(false);
    if (isHidden())
        show();
    Minimised = false;
    FitToScreen();
}

void TFormMain::ActMinimizeUpdate()
{
    const TMinimizeEnabled enabled = ActMinimizeRule(RxTrayIcon1->Active());
    ActMinimize->setEnabled(enabled.Minimize);
    ActRestore->setEnabled(enabled.Restore);
    ActExit->setEnabled(enabled.Exit);
    ActAbout->setEnabled(enabled.About);
    PUMain->setDefaultAction(enabled.RestoreIsDefault ? MnRestore : nullptr);
}

// ---- on the screen ---------------------------------------------------------

void TFormMain::FitToScreen()
{
    FitToScreen(frameGeometry());
}

void TFormMain::FitToScreen(const QRect& frame)
{
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary)
        return;
    const QRect fitted = ::FitToScreen(frame, primary->geometry());
    if (fitted.size() != frame.size())
        setFixedSize((size() - (frame.size() - fitted.size())).expandedTo(QSize(1, 1)));
    if (fitted.topLeft() != frame.topLeft())
        move(fitted.topLeft());
}

void TFormMain::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    // Framed at last: the start-up's fit is made again for the outer rectangle at the
    // place the start-up gave it. (While the window manager takes the window in, Qt
    // may report a frame that does not hold the window yet, and passing places: only
    // the frame's size is taken, and only from a frame that holds the window.)
    const QRect frame = frameGeometry();
    if (!m_placedUnframed || frame == geometry() || !frame.contains(geometry()))
        return;
    const QPoint place = *m_placedUnframed;
    m_placedUnframed.reset();
    if (!isMinimized())
        FitToScreen(QRect(place, frame.size()));
}

void TFormMain::PlaceOuterEdges()
{
    // Before the window is first shown the window manager has not framed it yet, so
    // Qt takes the frame for nothing and a move places the inner edges there: the
    // title bar would stand above the place, off the screen at a top of 0, and every
    // run would save the window higher than it was. Placed with its frame, the window
    // manager puts the outer edges where the place says.
    QWindow* window = windowHandle();
    if (!window || !PlatformKnowsWindowPlace(QGuiApplication::platformName()))
        return;
    window->setFramePosition(pos());
    if (frameGeometry() == geometry() && !Minimised)
        m_placedUnframed = pos();
}

// ---- leaving the window ----------------------------------------------------

void TFormMain::ActExitExecute()
{
    close();
    // Qt leaves its loop when the last visible window closes; a window hidden in
    // the notification area is not visible, so the loop is left here.
    QCoreApplication::quit();
}

void TFormMain::EndProgram()
{
    m_unattendedEnd = true;
    QWidget* modal = QApplication::activeModalWidget();
    while (modal && modal->close()) {
        QWidget* next = QApplication::activeModalWidget();
        modal = next != modal ? next : nullptr;
    }
    // The start-up finishes its steps first (a message box of it is closed above),
    // so that the close saves what it read; the end follows from the loop.
    if (m_starting) {
        m_endAfterStart = true;
        return;
    }
    close();
    // As at Exit; this also ends the loop of a dialog that refused to close.
    QCoreApplication::quit();
}

void TFormMain::ActWebSiteExecute()
{
    // What the browser makes of it is its own affair: a failure shows nothing.
    QDesktopServices::openUrl(ActWebSite->data().toUrl());
}

void TFormMain::txtCopyrightClick()
{
    QDesktopServices::openUrl(QUrl(QString::fromLatin1(MailAddress)));
}
