// Waiting for a condition in a Qt test: the event loop runs (timers fire, queued
// calls arrive) until the condition holds or the deadline passes.
#pragma once

#include <QEventLoop>
#include <QTimer>

#include <functional>

// Runs the event loop until pred holds or limitMs have passed; true if it held.
inline bool waitUntilHolds(const std::function<bool()>& pred, int limitMs)
{
    if (pred())
        return true;
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (pred())
            loop.quit();
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    poll.start();
    deadline.start(limitMs);
    loop.exec();
    return pred();
}
