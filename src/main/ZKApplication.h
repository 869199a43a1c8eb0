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

    TZKApplication(int& argc, char** argv);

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
