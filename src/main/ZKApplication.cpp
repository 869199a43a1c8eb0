#include "ZKApplication.h"

#include <QIcon>
#include <QMessageBox>
#include <exception>

TZKApplication::TZKApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("zkamp"));
    // No display name: Qt would append it to every window title, and the desktop
    // must see the program's caption exactly as the program sets it.
    // The desktop matches the windows to the launcher of that name (on Wayland by
    // this alone), and shows its icon for them.
    setDesktopFileName(QStringLiteral("zkamp"));
    setWindowIcon(ProgramIcon());
}

QIcon TZKApplication::ProgramIcon()
{
    // The drawn sizes, each crisp at its own size. Without the compiled-in images (a
    // program that does not link them) the icon stays empty and the desktop shows
    // its default.
    QIcon icon;
    for (int size : { 16, 32, 48, 64, 128 })
        icon.addFile(QStringLiteral(":/app/zkamp-%1.png").arg(size), QSize(size, size));
    return icon;
}

void TZKApplication::SetOnException(QObject* owner, Handler handler)
{
    m_owner = owner;
    m_handler = std::move(handler);
}

bool TZKApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        report(QString::fromLocal8Bit(e.what()));
    }
    return false;
}

void TZKApplication::report(const QString& message)
{
    if (m_owner && m_handler) {
        m_handler(message);
        return;
    }
    QString text = message;
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"), text, QMessageBox::Ok);
    box.exec();
}
