#pragma once
// Shared set-up of the body handler tests: a private data folder (the test puts its files in), a
// recording backend without the library's pause, and a hidden view whose overlays tell what they
// were last handed.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "scripts/platform/output_worker.h"
#include "scripts/platform/recording_os.h"
#include "scripts/tools/display_element.h"
#include "scripts/tools/view.h"
#include "tests/support/data_folder.h"

namespace zv::test {

class BodyTest : public ::testing::Test {
protected:
    BodyTest() : scoped(rec) { rec->set_library_pause(std::chrono::milliseconds(0)); }

    // What reached the system since the last call, once the queued operations have run.
    std::vector<std::string> sent() {
        platform::output_worker().drain();
        std::vector<std::string> log = rec->log();
        rec->clear();
        return log;
    }
    // What the overlays were last handed; none before the first hand-over.
    Value counters() const {
        auto* e = dynamic_cast<ExerciseDisplayElement*>(view.element("exercise_display_element"));
        return e ? e->exercise_repeats() : Value();
    }
    Value circles() const {
        auto* e = dynamic_cast<ExtremityCirclesElement*>(view.element("extremity_circles_element"));
        return e ? e->extremity_circles() : Value();
    }

    TempDataFolder folder;
    std::shared_ptr<platform::RecordingOS> rec = std::make_shared<platform::RecordingOS>();
    platform::ScopedOS scoped;
    View view{View::Settings{480, 640, "test"}, true, true};
};

}  // namespace zv::test
