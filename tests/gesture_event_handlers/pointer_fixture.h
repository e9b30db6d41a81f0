#pragma once
// Shared set-up of the pointer handler tests: a recording backend with a chosen monitor layout,
// a private data folder with the settings the handlers read, and a hidden view.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "scripts/platform/recording_os.h"
#include "scripts/tools/json_editors/json_editor.h"
#include "scripts/tools/view.h"
#include "tests/support/data_folder.h"

namespace zv::test {

// config.json with the pointer settings; `extra` is spliced into "handlers".
inline std::string pointer_config(const std::string& spacing = "[0.5, 0.25, 0.1]",
                                  int mouse_smoothing = 1, int zoom_smoothing = 2,
                                  double zoom_speed = 2.0, double scroll_speed = 3.0,
                                  int touch_smoothing = 1) {
    return R"({"handlers": {"aoi": {"spacing_levels": )" + spacing +
           R"(}, "mouse": {"smoothing": )" + std::to_string(mouse_smoothing) +
           R"(}, "zoom": {"smoothing": )" + std::to_string(zoom_smoothing) +
           R"(, "speed": )" + std::to_string(zoom_speed) +
           R"(}, "scroll": {"speed": )" + std::to_string(scroll_speed) +
           R"(}, "touch": {"radius": 5, "smoothing": )" + std::to_string(touch_smoothing) +
           R"(}}, "events": {"nose_tracking": {"nose_box_percentage_size": 0.05,
               "nose_box_centre_X": 0.5, "nose_box_centre_Y": 0.5}}})";
}

class PointerTest : public ::testing::Test {
protected:
    PointerTest() : rec(std::make_shared<platform::RecordingOS>()), scoped(rec) {
        data.write("config.json", pointer_config());
    }
    void use_config(const std::string& text) {
        data.write("config.json", text);
        set_data_folder(data.path().string());  // reload
    }
    View& view() {
        if (!view_) view_ = std::make_unique<View>(View::Settings{480, 640, "pointer test"}, true, true);
        return *view_;
    }

    std::shared_ptr<platform::RecordingOS> rec;
    platform::ScopedOS scoped;
    TempDataFolder data;
    std::unique_ptr<View> view_;
};

}  // namespace zv::test
