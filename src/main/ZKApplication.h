#pragma once
// The program's application object. It delivers every event like QApplication, and
// an exception that escapes a handler goes to the program-wide error handler
// instead of ending the program: the handler shows the error's text and the
// program goes on, while the operation that raised it stops where it was raised.
#include <QApplication>
#include <QPointer>
#include <functional>

class TZKApplication : public QApplication {
    Q_OBJECT
public:
    using Handler = std::function<void(const QString& message)>;

    // Names the program for the desktop ("zkamp", shown as "ZK AMP") and gives every
    // window the program's icon.
    TZKApplication(int& argc, char** argv);

    // The program's icon at its drawn sizes, 16 to 128 pixels.
    static QIcon ProgramIcon();

    // Makes handler the program-wide error handler for as long as owner exists; the
    // main window sets its ApplicationEvents1Exception here. Without a handler an
    // error is shown in a plain "Error" box.
    void SetOnException(QObject* owner, Handler handler);

    bool notify(QObject* receiver, QEvent* event) override;

private:
    void report(const QString& message);

    QPointer<QObject> m_owner;
    Handler m_handler;
};
