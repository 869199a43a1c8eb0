#pragma once
// Answers the next modal dialog the program opens. The answer runs from the
// event loop of the dialog itself; when no dialog shows up within the time
// limit, the helper records that, so the test fails instead of hanging.
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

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
