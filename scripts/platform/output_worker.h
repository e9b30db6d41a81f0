#pragma once
// One FIFO worker thread for the fire-and-forget output (scan-code keys, game clicks): callers
// never wait, operations reach the system in the order they were posted, and the thread is
// joined at shutdown after the queue has run empty.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace zv::platform {

class OutputWorker {
public:
    OutputWorker();
    ~OutputWorker();
    OutputWorker(const OutputWorker&) = delete;
    OutputWorker& operator=(const OutputWorker&) = delete;

    // Queues a task and returns at once. An error inside the task ends only that task (it is
    // printed on standard error). After shutdown, tasks are dropped.
    void post(std::function<void()> task);
    // Waits until every task posted before the call has run.
    void drain();
    // Runs what is queued, then stops and joins the thread. Idempotent.
    void shutdown();

private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<std::function<void()>> queue_;
    uint64_t posted_ = 0;
    uint64_t finished_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

// The process's worker (created on first use, joined when the process exits).
OutputWorker& output_worker();

}  // namespace zv::platform
