/*
 * Turns SIGHUP, SIGINT and SIGTERM into a Qt signal through a pipe: the handler writes one byte
 * per signal, and a socket notifier on the read end runs readPipe from the event loop. The pipe is
 * a file-wide global because the handler can reach no object.
 */
#include "ShutdownSignals.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace {

// The pipe between the handler and the UI thread: [0] is read, [1] written.
int g_pipe[2] = { -1, -1 };

const int kSignals[] = { SIGHUP, SIGINT, SIGTERM };

extern "C" void onSignal(int signal)
{
    // write may change errno, which the interrupted code may be reading.
    const int saved = errno;
    const char number = static_cast<char>(signal);
    // A full pipe already holds a request to close; losing this one changes nothing.
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &number, 1);
    errno = saved;
}

void setAction(void (*handler)(int))
{
    struct sigaction action { };
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // Calls the handler interrupts resume rather than fail with EINTR.
    action.sa_flags = SA_RESTART;
    for (int signal : kSignals)
        ::sigaction(signal, &action, nullptr);
}

} // namespace

TShutdownSignals::TShutdownSignals(QObject* parent)
    : QObject(parent)
{
    if (g_pipe[0] >= 0)
        throw std::logic_error("the shutdown signals are watched already");
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_pipe[0] = g_pipe[1] = -1;
        throw std::runtime_error("Cannot watch the shutdown signals.");
    }
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    // Off until Watch; earlier bytes wait in the pipe.
    m_notifier->setEnabled(false);
    connect(m_notifier, &QSocketNotifier::activated, this, &TShutdownSignals::readPipe);
    setAction(onSignal);
}

void TShutdownSignals::Watch()
{
    m_notifier->setEnabled(true);
}

TShutdownSignals::~TShutdownSignals()
{
    // Handlers go before the pipe closes, so none writes to a closed descriptor.
    setAction(SIG_DFL);
    delete m_notifier;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

void TShutdownSignals::readPipe()
{
    char numbers[16];
    int last = 0;
    ssize_t got;
    // Drains the non-blocking pipe until read fails; only the last byte counts, e.g. SIGINT then
    // SIGTERM gives SIGTERM.
    while ((got = ::read(g_pipe[0], numbers, sizeof numbers)) > 0)
        last = numbers[got - 1];
    if (last == 0)
        return;
    // Before the emit, so a second signal during the close ends the process.
    setAction(SIG_DFL);
    emit Received(last);
}
