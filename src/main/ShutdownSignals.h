#pragma once
// The end of a desktop session (SIGHUP, SIGTERM) or Ctrl+C in a terminal (SIGINT)
// closes the main window the way Exit does, so the settings are saved as at any
// other close.
//
// The signal handler only writes the signal's number into a pipe; the read end is
// watched by a QSocketNotifier, so Received is emitted on the UI thread from the
// event loop, never inside the handler. After the first signal the three signals
// get their default action back: a second one, while a close hangs, ends the
// program at once.
//
// The handlers are installed when the object is made, so that no signal is lost
// from then on, but Received comes only after Watch: a signal that arrives before
// (while the window is being made) waits in the pipe until then.
#include <QObject>

class QSocketNotifier;

class TShutdownSignals : public QObject {
    Q_OBJECT
public:
    // Installs the handlers. Only one object may exist at a time; it must be made on
    // the UI thread, after the application object.
    explicit TShutdownSignals(QObject* parent = nullptr);
    // From now on a signal, also one that came before, emits Received.
    void Watch();
    // Gives the three signals their default action back and closes the pipe.
    ~TShutdownSignals() override;
    TShutdownSignals(const TShutdownSignals&) = delete;
    TShutdownSignals& operator=(const TShutdownSignals&) = delete;

signals:
    // One of the signals arrived; signal is its number.
    void Received(int signal);

private:
    void readPipe();

    QSocketNotifier* m_notifier = nullptr;
};
