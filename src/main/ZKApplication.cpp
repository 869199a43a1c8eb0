#include "ZKApplication.h"

#include <QMessageBox>
#include <exception>

TZKApplication::TZKApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{ }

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
