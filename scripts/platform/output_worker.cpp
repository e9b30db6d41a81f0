#include "scripts/platform/output_worker.h"

#include <exception>
#include <iostream>

#include "scripts/platform/os.h"

namespace zv::platform {

OutputWorker::OutputWorker() : thread_([this] { run(); }) {}

OutputWorker::~OutputWorker() { shutdown(); }

void OutputWorker::post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        queue_.push_back(std::move(task));
        ++posted_;
    }
    wake_.notify_one();
}

void OutputWorker::drain() {
    std::unique_lock lock(mutex_);
    const uint64_t target = posted_;
    done_.wait(lock, [&] { return finished_ >= target || (stopping_ && queue_.empty()); });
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
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) break;  // stopping and nothing left
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        try {
            task();
        } catch (const std::exception& e) {
            std::cerr << "Exception in output worker: " << e.what() << std::endl;
        } catch (...) {
            std::cerr << "Exception in output worker" << std::endl;
        }
        {
            std::lock_guard lock(mutex_);
            ++finished_;
        }
        done_.notify_all();
    }
    done_.notify_all();
}

OutputWorker& output_worker() {
    // The backend is created first so that it outlives the worker at exit.
    (void)os_shared();
    static OutputWorker worker;
    return worker;
}

}  // namespace zv::platform
