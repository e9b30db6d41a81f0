#pragma once
// One worker thread for the fire-and-forget output (scan-code keys, game clicks): callers never
// wait. Operations reach the system in the order of their due time, and operations due at the
// same time in the order they were posted; an operation posted to run now is due when posted,
// so those keep their posting order. Nothing in the queue sleeps: an operation that must come
// later (the up of a held key) is posted with its due time, and whatever falls due meanwhile
// runs first. The thread is joined at shutdown after the queue has run empty.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace zv::platform {

class OutputWorker {
public:
    using Clock = std::chrono::steady_clock;

    OutputWorker();
    ~OutputWorker();
    OutputWorker(const OutputWorker&) = delete;
    OutputWorker& operator=(const OutputWorker&) = delete;

    // Queues a task to run now and returns at once. An error inside the task ends only that
    // task (it is printed on standard error). After shutdown, tasks are dropped.
    void post(std::function<void()> task);
    // Queues a task to run at `due` (at once when that has passed). A task of this worker may
    // still post after shutdown has begun, so that what it started is finished.
    void post_at(Clock::time_point due, std::function<void()> task);
    // Waits until the queue has run empty: every task posted before the call has run, and so
    // has every task they posted for later.
    void drain();
    // Runs what is queued, each task at its time, then stops and joins the thread. Idempotent.
    void shutdown();

private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    // (due, posting number) -> task: the first entry is the next to run.
    std::map<std::pair<Clock::time_point, uint64_t>, std::function<void()>> queue_;
    uint64_t posted_ = 0;
    bool running_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

// The process's worker (created on first use, joined when the process exits).
OutputWorker& output_worker();

}  // namespace zv::platform
