#include "WorkPool.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <pthread.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// Set on the pool's own threads and on a thread while it runs a walk's task, so
// that a walk started from inside a task runs there instead of waiting for itself.
thread_local bool t_insideWalk = false;

class WorkPool {
public:
    explicit WorkPool(unsigned threads) : m_pid(::getpid())
    {
        try {
            m_threads.reserve(threads);
            for (unsigned i = 0; i < threads; ++i) {
                m_threads.emplace_back([this] { work(); });
                ::pthread_setname_np(m_threads.back().native_handle(), "zk-walk");
            }
        } catch (const std::system_error&) {
            // Fewer threads than asked for (a process limit): the walks share what
            // there is, down to the calling thread alone.
        }
    }

    ~WorkPool()
    {
        if (::getpid() != m_pid) {
            // A child made by fork has none of these threads; its handles name
            // threads of the parent and must be neither joined nor destroyed.
            new std::vector<std::thread>(std::move(m_threads));
            return;
        }
        {
            const std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        for (std::thread& t : m_threads)
            t.join();
    }

    WorkPool(const WorkPool&) = delete;
    WorkPool& operator=(const WorkPool&) = delete;

    void run(const std::function<void()>& task, unsigned helpers)
    {
        helpers = std::min<unsigned>(helpers, static_cast<unsigned>(m_threads.size()));
        if (helpers == 0 || t_insideWalk || ::getpid() != m_pid) {
            runHere(task);
            return;
        }
        const std::lock_guard turn(m_turn);
        {
            const std::lock_guard lock(m_mutex);
            m_task = &task;
            m_wanted = helpers;
            m_error = nullptr;
        }
        if (helpers == m_threads.size())
            m_wake.notify_all();
        else
            for (unsigned i = 0; i < helpers; ++i)
                m_wake.notify_one();

        std::exception_ptr error;
        try {
            runHere(task);
        } catch (...) {
            error = std::current_exception();
        }

        std::unique_lock lock(m_mutex);
        // Threads that have not taken the task up yet are not waited for.
        m_wanted = 0;
        m_done.wait(lock, [this] { return m_running == 0; });
        m_task = nullptr;
        if (!error)
            error = std::exchange(m_error, nullptr);
        lock.unlock();
        if (error)
            std::rethrow_exception(error);
    }

private:
    static void runHere(const std::function<void()>& task)
    {
        const bool outer = t_insideWalk;
        t_insideWalk = true;
        try {
            task();
        } catch (...) {
            t_insideWalk = outer;
            throw;
        }
        t_insideWalk = outer;
    }

    void work()
    {
        t_insideWalk = true;
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stop || m_wanted > 0; });
            if (m_stop)
                return;
            --m_wanted;
            ++m_running;
            const std::function<void()>* task = m_task;
            lock.unlock();
            std::exception_ptr error;
            try {
                (*task)();
            } catch (...) {
                error = std::current_exception();
            }
            lock.lock();
            if (error && !m_error)
                m_error = error;
            if (--m_running == 0)
                m_done.notify_all();
        }
    }

    const pid_t m_pid;
    std::mutex m_turn; // one walk at a time
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    const std::function<void()>* m_task = nullptr;
    unsigned m_wanted = 0;  // threads still to take up the current task
    unsigned m_running = 0; // threads inside the current task
    bool m_stop = false;
    std::exception_ptr m_error;
    std::vector<std::thread> m_threads;
};

} // namespace

void RunOnWorkPool(const std::function<void()>& task, unsigned width)
{
    if (width <= 1 || t_insideWalk) {
        task();
        return;
    }
    // Made on first use; destroyed, and its threads joined, at the program's end.
    static WorkPool pool(WorkPoolWidth - 1);
    pool.run(task, width - 1);
}
