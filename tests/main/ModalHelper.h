#pragma once
// Answers the next modal dialog the program opens. The answer runs from the
// event loop of the dialog itself; when no dialog shows up within the time
// limit, the helper records that, so the test fails instead of hanging.
#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class ModalAnswer {
public:
    // answer receives the modal widget; it must close it.
    explicit ModalAnswer(std::function<void(QWidget*)> answer, int timeoutMs = 5000)
        : m_state(std::make_shared<State>())
    {
        m_state->answer = std::move(answer);
        m_state->clock.start();
        poll(m_state, timeoutMs);
    }
    ~ModalAnswer() { m_state->cancelled = true; }
    ModalAnswer(const ModalAnswer&) = delete;
    ModalAnswer& operator=(const ModalAnswer&) = delete;
    bool answered() const { return m_state->answered; }

private:
    struct State {
        std::function<void(QWidget*)> answer;
        QElapsedTimer clock;
        bool answered = false;
        bool cancelled = false;
    };
    static void poll(std::shared_ptr<State> s, int timeoutMs)
    {
        QTimer::singleShot(10, [s, timeoutMs] {
            if (s->cancelled)
                return;
            if (QWidget* w = QApplication::activeModalWidget()) {
                s->answered = true;
                s->answer(w);
            } else if (s->clock.elapsed() < timeoutMs) {
                poll(s, timeoutMs);
            }
        });
    }
    std::shared_ptr<State> m_state;
};

// Answers every message box that shows while it lives with one button, and records
// what each showed. Any other modal window is closed and recorded by its title.
class MessageBoxes {
public:
    struct Seen {
        QString title, text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        const QWidget* parent = nullptr;
    };

    explicit MessageBoxes(QMessageBox::StandardButton button = QMessageBox::Ok)
    {
        m_poll.setInterval(10);
        QObject::connect(&m_poll, &QTimer::timeout, [this, button] {
            QWidget* w = QApplication::activeModalWidget();
            if (!w)
                return;
            auto* box = qobject_cast<QMessageBox*>(w);
            m_seen.push_back({ w->windowTitle(), box ? box->text() : QString(), box ? box->icon() : QMessageBox::NoIcon,
                w->parentWidget() });
            if (box && box->button(button))
                box->button(button)->click();
            else
                w->close();
        });
        m_poll.start();
    }
    MessageBoxes(const MessageBoxes&) = delete;
    MessageBoxes& operator=(const MessageBoxes&) = delete;

    const std::vector<Seen>& seen() const { return m_seen; }

private:
    QTimer m_poll;
    std::vector<Seen> m_seen;
};
