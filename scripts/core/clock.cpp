/*
 * Seconds come from the steady clock unless an override is installed. The override is only a
 * pointer to the function inside the ClockOverride object, so that object must outlive every read
 * through it.
 */
#include "scripts/core/clock.h"

#include <atomic>
#include <chrono>

namespace zv {

namespace {
std::atomic<const std::function<double()>*> g_override{nullptr};
}  // namespace

double monotonic_seconds() {
    if (const auto* clock = g_override.load(std::memory_order_acquire)) return (*clock)();
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

ClockOverride::ClockOverride(std::function<double()> clock) : clock_(std::move(clock)) {
    g_override.store(&clock_, std::memory_order_release);
}

ClockOverride::~ClockOverride() { g_override.store(nullptr, std::memory_order_release); }

}  // namespace zv
