#include "SettingsWriter.h"

#include <utility>

TSettingsWriter::~TSettingsWriter()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_stopping = true;
    m_work.notify_all();
    lock.unlock();
    // The thread runs what is still waiting, then ends.
    if (m_thread.joinable())
        m_thread.join();
}

void TSettingsWriter::SetFailureReport(FailureReport report)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_report = std::move(report);
}

std::uint64_t TSettingsWriter::hand(Save save, std::shared_ptr<std::exception_ptr> error)
{
    // Called with m_mutex held. A save still waiting is dropped: the new one writes
    // everything it would have, and later.
    if (!m_thread.joinable())
        m_thread = std::thread([this] { loop(); });
    auto job = std::make_unique<Job>();
    job->save = std::move(save);
    job->number = ++m_handedOver;
    job->error = std::move(error);
    m_waiting = std::move(job);
    m_work.notify_all();
    return m_handedOver;
}

std::uint64_t TSettingsWriter::Post(Save save)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return hand(std::move(save), nullptr);
}

void TSettingsWriter::waitUntilDone(std::unique_lock<std::mutex>& lock, std::uint64_t number)
{
    // A caller that waits lifts a test's hold, so that it cannot wait for ever.
    ++m_callersWaiting;
    m_work.notify_all();
    m_progress.wait(lock, [&] { return m_done >= number; });
    --m_callersWaiting;
}

void TSettingsWriter::Write(Save save)
{
    auto error = std::make_shared<std::exception_ptr>();
    std::unique_lock<std::mutex> lock(m_mutex);
    const std::uint64_t number = hand(std::move(save), error);
    waitUntilDone(lock, number);
    lock.unlock();
    if (*error)
        std::rethrow_exception(*error);
}

void TSettingsWriter::Finish()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    waitUntilDone(lock, m_handedOver);
}

std::uint64_t TSettingsWriter::HandedOver() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_handedOver;
}

std::uint64_t TSettingsWriter::Run() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_run;
}

void TSettingsWriter::Hold()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_held = true;
}

void TSettingsWriter::Release()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_held = false;
    m_work.notify_all();
}

bool TSettingsWriter::WaitUntilHeld(std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_progress.wait_for(lock, limit, [&] { return m_holding; });
}

void TSettingsWriter::loop()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_work.wait(lock, [&] { return m_waiting || m_stopping; });
        if (!m_waiting)
            return;
        std::unique_ptr<Job> job = std::move(m_waiting);
        const auto free = [&] { return !m_held || m_callersWaiting > 0 || m_stopping; };
        if (!free()) {
            m_holding = true;
            m_progress.notify_all();
            m_work.wait(lock, free);
            m_holding = false;
        }
        const FailureReport report = m_report;
        lock.unlock();

        std::exception_ptr error;
        std::string text;
        try {
            job->save();
        } catch (const std::exception& e) {
            error = std::current_exception();
            text = e.what();
        } catch (...) {
            error = std::current_exception();
            text = "Unknown error";
        }
        if (job->error) {
            *job->error = error;
        } else if (error && report) {
            // The report only passes the text on; whatever it throws must not end
            // the writer.
            try {
                report(job->number, text);
            } catch (...) { }
        }
        // The save's copy of the state goes before the lock is taken again.
        const std::uint64_t number = job->number;
        job.reset();

        lock.lock();
        ++m_run;
        m_done = number;
        m_progress.notify_all();
    }
}
