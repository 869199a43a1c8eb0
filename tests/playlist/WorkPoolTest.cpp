/*
 * Tests RunOnWorkPool, which runs one task on the calling thread and on other threads at the same
 * time, and returns only after every copy of the task has returned. Each test checks one rule
 * using shared atomics and thread ids. The rules are: the task spreads over at most WorkPoolWidth
 * threads; a second argument of 1, or a nested call, stays on one thread; an exception reaches the
 * caller; callers on several threads each get every item of a shared index done once; and a forked
 * child runs alone. waitFor polls with yields, so one thread can wait on another without a
 * condition variable.
 */
#include "WorkPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <mutex>
#include <numeric>
#include <set>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Waits until pred holds or the deadline passes; a loaded machine may take long
// to give a waiting thread its turn.
template <typename Pred> bool waitFor(Pred pred, std::chrono::seconds deadline = 30s)
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::yield();
    }
    return true;
}

TEST(WorkPool, RunsTheTaskOnSeveralThreadsAtOnceAndReturnsWhenAllHaveReturned)
{
    std::atomic<int> inside{0}, returned{0};
    std::mutex m;
    std::set<std::thread::id> threads;
    const auto caller = std::this_thread::get_id();
    bool sawAnother = false;
    RunOnWorkPool([&] {
        {
            const std::lock_guard lock(m);
            threads.insert(std::this_thread::get_id());
        }
        ++inside;
        // Only the caller blocks here, so sawAnother becomes true only if a pool thread entered
        // the task while the caller was still inside it.
        if (std::this_thread::get_id() == caller)
            sawAnother = waitFor([&] { return inside.load() >= 2; });
        ++returned;
    });
    EXPECT_TRUE(sawAnother);
    EXPECT_EQ(returned.load(), inside.load()); // none still running
    EXPECT_GE(threads.size(), 2u);
    EXPECT_LE(threads.size(), std::size_t{WorkPoolWidth});
    EXPECT_EQ(threads.count(caller), 1u);
}

// The ways a walk runs on the calling thread alone.
TEST(WorkPool, ANarrowOrNestedWalkRunsOnTheCallingThread)
{
    const auto caller = std::this_thread::get_id();
    int calls = 0;
    RunOnWorkPool([&] {
        ++calls;
        EXPECT_EQ(std::this_thread::get_id(), caller);
    }, 1);
    EXPECT_EQ(calls, 1);

    std::atomic<int> nested{0}, wrongThread{0};
    RunOnWorkPool([&] {
        const auto outer = std::this_thread::get_id();
        // Every thread that runs the outer task makes this inner call, and each inner task must
        // stay on the thread that made it.
        RunOnWorkPool([&] {
            ++nested;
            wrongThread += std::this_thread::get_id() != outer;
        });
    });
    EXPECT_GE(nested.load(), 1);
    EXPECT_EQ(wrongThread.load(), 0);
}

TEST(WorkPool, AnExceptionOnAPoolThreadReachesTheCallerAndThePoolGoesOn)
{
    const auto caller = std::this_thread::get_id();
    std::atomic<bool> thrown{false};
    EXPECT_THROW(RunOnWorkPool([&] {
        // The caller waits until a pool thread has thrown, so the exception is raised while the
        // call is still in progress.
        if (std::this_thread::get_id() == caller) {
            EXPECT_TRUE(waitFor([&] { return thrown.load(); }));
            return;
        }
        // exchange lets only the first pool thread throw, so exactly one runtime_error is raised.
        if (!thrown.exchange(true))
            throw std::runtime_error("failed");
    }), std::runtime_error);

    EXPECT_THROW(RunOnWorkPool([&] {
        if (std::this_thread::get_id() == caller)
            throw std::logic_error("caller failed");
    }), std::logic_error);

    // A plain walk after both failures still runs, which shows the pool was not left unusable.
    std::atomic<int> calls{0};
    RunOnWorkPool([&] { ++calls; });
    EXPECT_GE(calls.load(), 1);
}

// A shared index of work, as the walks use one: every item done exactly once,
// also when two threads ask for walks at the same time.
TEST(WorkPool, WalksFromSeveralThreadsTakeTurnsAndShareTheirWorkOut)
{
    auto walk = [] {
        std::vector<std::atomic<int>> done(5000);
        std::atomic<std::size_t> next{0};
        RunOnWorkPool([&] {
            // fetch_add hands each index to exactly one thread, and an index past the end stops
            // that thread's loop.
            for (std::size_t i; (i = next.fetch_add(1)) < done.size();)
                ++done[i];
        });
        int wrong = 0;
        for (const auto& d : done)
            wrong += d.load() != 1;
        return wrong;
    };
    std::atomic<int> wrong{0};
    std::vector<std::thread> callers;
    // Three threads start walks at once, 20 each, so their calls overlap.
    for (int t = 0; t < 3; ++t)
        callers.emplace_back([&] {
            for (int i = 0; i < 20; ++i)
                wrong += walk();
        });
    for (std::thread& t : callers)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(WorkPool, AChildMadeByForkRunsItsWalksAlone)
{
    RunOnWorkPool([] {}); // the pool exists in the parent
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::alarm(60); // a walk that waited for the parent's threads would hang here
        const auto self = std::this_thread::get_id();
        int calls = 0;
        bool elsewhere = false;
        RunOnWorkPool([&] {
            ++calls;
            elsewhere |= std::this_thread::get_id() != self;
        });
        ::_exit(calls == 1 && !elsewhere ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // A child killed by the alarm does not exit normally, so a hang fails here too.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

} // namespace
