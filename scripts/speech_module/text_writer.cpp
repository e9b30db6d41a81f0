/*
 * Keeps one shared recogniser and the factory that makes it behind a single lock: the first
 * request builds the recogniser, later ones get the same object, and installing another factory
 * makes the next request build anew.
 */
#include "scripts/speech_module/text_writer.h"

#include <mutex>

#include "scripts/core/errors.h"

namespace zv {

namespace {
std::recursive_mutex& recogniser_lock() {
    static std::recursive_mutex m;
    return m;
}
RecogniserFactory& factory() {
    static RecogniserFactory f;
    return f;
}
std::shared_ptr<Recogniser>& instance() {
    static std::shared_ptr<Recogniser> r;
    return r;
}
}  // namespace

std::shared_ptr<Recogniser> ask_qola() {
    // One lock so concurrent first requests create one recogniser and load the model once.
    std::lock_guard<std::recursive_mutex> lock(recogniser_lock());
    if (!instance()) {
        if (!factory()) throw RuntimeError("No speech recogniser is available");
        // When the factory throws, nothing is stored, so the next request tries again.
        instance() = factory()();
    }
    return instance();
}

void set_recogniser_factory(RecogniserFactory f) {
    std::lock_guard<std::recursive_mutex> lock(recogniser_lock());
    factory() = std::move(f);
    instance().reset();
}

}  // namespace zv
