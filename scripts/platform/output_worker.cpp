/*
 * Runs posted tasks one at a time on a private thread, taking them from a map sorted by due time
 * and then posting number. Posting inserts under the mutex and signals `wake_`; `run` sleeps on
 * that condition until the first entry is due, then calls it with the mutex released, so a task
 * can itself post. `done_` lets `drain` recheck whether anything is queued or running.
 */
#include "scripts/platform/output_worker.h"

#include <exception>
#include <iostream>

#include "scripts/platform/os.h"

namespace zv::platform {

namespace {
// The worker whose thread this is, if any.
thread_local const OutputWorker* tls_worker = nullptr;
}  // namespace

// `thread_` is declared last, so the mutex, queue and flags exist before `run` uses them.
OutputWorker::OutputWorker() : thread_([this] { run(); }) {}

OutputWorker::~OutputWorker() { shutdown(); }

void OutputWorker::post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_ && tls_worker != this) return;
        // Read under the lock: tasks posted to run now keep their posting order.
        queue_.emplace(std::pair{Clock::now(), posted_++}, std::move(task));
    }
    wake_.notify_one();
}

void OutputWorker::post_at(Clock::time_point due, std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_ && tls_worker != this) return;
        queue_.emplace(std::pair{due, posted_++}, std::move(task));
    }
    // Needed even when the queue is not empty: the new task may be due before the one `run` is
    // sleeping for.
    wake_.notify_one();
}

void OutputWorker::drain() {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return queue_.empty() && !running_; });
}

void OutputWorker::shutdown() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void OutputWorker::run() {
    tls_worker = this;
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            for (;;) {
                // `stopping_` is looked at only once the queue is empty, so a task due in 50 ms is
                // still waited for.
                if (queue_.empty()) {
                    if (stopping_) {
                        done_.notify_all();
                        return;
                    }
                    wake_.wait(lock);
                    continue;
                }
                const Clock::time_point due = queue_.begin()->first.first;
                if (due <= Clock::now()) break;
                wake_.wait_until(lock, due);
            }
            task = std::move(queue_.begin()->second);
            queue_.erase(queue_.begin());
            // Set under the same lock as the erase, so `drain` cannot see an empty queue while the
            // last task has yet to run.
            running_ = true;
        }
        try {
            task();
        } catch (const std::exception& e) {
            std::cerr << "Exception in output worker: " << e.what() << std::endl;
        } catch (...) {
            std::cerr << "Exception in output worker" << std::endl;
        }
        task = nullptr;  // what it held goes before the queue counts as run
        {
            std::lock_guard lock(mutex_);
            running_ = false;
        }
        done_.notify_all();
    }
}

OutputWorker& output_worker() {
    // The backend is created first so that it outlives the worker at exit.
    (void)os_shared();
    static OutputWorker worker;
    return worker;
}

}  // namespace zv::platform
