#include "scripts/tools/view.h"

#include <opencv2/highgui.hpp>

#include <cstdlib>
#include <iostream>
#include <thread>

#include "scripts/core/errors.h"
#include "scripts/tools/config.h"

// Last: Xlib defines macros (None, Bool) that clash with names above.
#include <X11/Xlib.h>

namespace zv {

namespace {

// HighGUI keeps process-wide state; once any window was made, destroyAllWindows is needed (and
// safe). Before that, touching HighGUI with no display would abort the process.
std::atomic<bool> g_highgui_used{false};
// The toolkit serves its windows on the thread that first showed one; a call from any other
// thread waits for that thread, for ever when it is not running frames. Such a thread leaves
// the windows to be closed there, at its next show or close.
std::atomic<std::thread::id> g_gui_thread;
std::atomic<bool> g_close_pending{false};

bool on_gui_thread() { return g_gui_thread.load() == std::this_thread::get_id(); }

void destroy_windows() {
    g_close_pending = false;
    cv::destroyAllWindows();
    cv::waitKey(1);  // let the toolkit take the windows down now
}

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

template <class T>
std::function<std::unique_ptr<DisplayElement>(const Value&)> plain() {
    return [](const Value&) { return std::make_unique<T>(); };
}

template <class T>
std::function<std::unique_ptr<DisplayElement>(const Value&)> sized() {
    return [](const Value& args) {
        return std::make_unique<T>(static_cast<int>(args["height"].as_int()),
                                   static_cast<int>(args["width"].as_int()));
    };
}

}  // namespace

View::Settings View::Settings::from_config() {
    Settings s;
    s.height = static_cast<int>(Config().get_number("general/camera/camera_h"));
    s.width = static_cast<int>(Config().get_number("general/camera/camera_w"));
    s.window_name = Config().get_text("general/view/window_name");
    return s;
}

View::View(bool head_screen_top, bool hidden) : View(Settings::from_config(), head_screen_top, hidden) {}

View::View(Settings settings, bool head_screen_top, bool hidden)
    : _height(settings.height),
      _width(settings.width),
      _head_screen_top(head_screen_top),
      _window_name(std::move(settings.window_name)),
      _hidden(hidden) {
    Value size = Value::dict({{"height", _height}, {"width", _width}});
    _display_element_classes = {
        {"area_of_interest_element", sized<AreaOfInterestElement>(), size},
        {"extremity_circles_element", plain<ExtremityCirclesElement>(), Value::dict()},
        {"exercise_display_element", plain<ExerciseDisplayElement>(), Value::dict()},
        {"facebox_display_element", plain<FaceBoxElement>(), Value::dict()},
        {"head_pos_display_element", plain<HeadPosElement>(), Value::dict()},
        {"face_landmark_display_element", plain<FaceLandMarkElement>(), Value::dict()},
        {"eye_gaze_display_element", plain<EyeGazeElement>(), Value::dict()},
        {"nose_box_display_element", sized<NoseBoxElement>(), size},
        {"in_air_keyboard_element", plain<InAirKeyboardElement>(), Value::dict()},
        {"active_mode_name", plain<ActiveModeNameElement>(), Value::dict()},
        {"transcribe_element", plain<TranscribeModeElement>(), Value::dict()},
        {"speech_off_element", plain<SpeechOffElement>(), Value::dict()},
    };
}

View::~View() = default;

void View::update_display_element(const std::string& name, const Value& update_args) {
    Created* created = nullptr;
    for (Created& c : _display_element_dict)
        if (c.name == name) created = &c;
    if (!created) {
        const Entry* entry = nullptr;
        for (const Entry& e : _display_element_classes)
            if (e.name == name) entry = &e;
        if (!entry) throw RuntimeError({"Attempt to get an undefined display element :", name});
        // A failing construction stores nothing; the next publication tries again.
        std::unique_ptr<DisplayElement> element = entry->type(entry->args);
        _display_element_dict.push_back({name, std::move(element), false});
        created = &_display_element_dict.back();
    }
    created->element->update(update_args);
}

void View::update_display(cv::Mat& frame) {
    if (_hidden) {
        if (_window_open) close();
        return;
    }
    for (Created& c : _display_element_dict) {
        // A broken state skips that element for the frame; the loop carries on.
        try {
            c.element->update_display(frame);
            c.failing = false;
        } catch (const std::exception& e) {
            if (!c.failing) {
                const auto* zv_error = dynamic_cast<const Error*>(&e);
                std::cout << "Display element " << c.name << " not drawn: "
                          << (zv_error ? std::string(zv_error->kind()) + ": " : std::string()) << e.what()
                          << std::endl;
            }
            c.failing = true;
        }
    }
    if (!can_show_window()) return;

    if (!g_highgui_used.exchange(true)) g_gui_thread = std::this_thread::get_id();
    if (g_close_pending && on_gui_thread()) destroy_windows();
    if (!_window_open) cv::namedWindow(_window_name, cv::WINDOW_AUTOSIZE | cv::WINDOW_GUI_NORMAL);
    // The window keeps its own converted copy of what it shows.
    cv::imshow(_window_name, frame);
    _window_open = true;

    int key = cv::waitKey(1);
    bool closed = key != -1 && (key & 0xff) == 27;
    if (!closed) {
        double visible = -1;
        try {
            visible = cv::getWindowProperty(_window_name, cv::WND_PROP_VISIBLE);
        } catch (const cv::Exception&) {
            // No such window any more: it was closed.
        }
        closed = visible < 1;
    }
    if (closed) {
        _closed_by_user = true;
        close();
        return;
    }
    if (_head_screen_top) cv::setWindowProperty(_window_name, cv::WND_PROP_TOPMOST, 1);
}

void View::close() {
    _window_open = false;
    if (g_highgui_used) {
        if (on_gui_thread())
            destroy_windows();
        else
            g_close_pending = true;
    }
    std::cout << "close: window destroyed" << std::endl;
}

bool View::can_show_window() {
    if (_display_checked == 0) {
        std::string why;
        _display_checked = can_show_windows(&why) ? 1 : -1;
        if (_display_checked < 0) std::cout << "The preview window cannot be shown: " << why << std::endl;
    }
    return _display_checked > 0;
}

bool can_show_windows(std::string* why) {
    std::string reason;
    std::string platform = env("QT_QPA_PLATFORM");
    bool ok = false;
    if (!platform.empty() && platform.rfind("xcb", 0) != 0) {
        ok = true;  // offscreen or another platform of the toolkit's own
    } else if (!env("DISPLAY").empty()) {
        if (Display* d = XOpenDisplay(nullptr)) {
            XCloseDisplay(d);
            ok = true;
        } else {
            reason = "cannot connect to the X display " + env("DISPLAY");
        }
    } else if (!env("WAYLAND_DISPLAY").empty() && platform.empty()) {
        ok = true;
    } else {
        reason = "no display (DISPLAY is not set)";
    }
    if (why) *why = reason;
    return ok;
}

std::vector<std::string> View::element_names() const {
    std::vector<std::string> names;
    for (const Created& c : _display_element_dict) names.push_back(c.name);
    return names;
}

DisplayElement* View::element(const std::string& name) const {
    for (const Created& c : _display_element_dict)
        if (c.name == name) return c.element.get();
    return nullptr;
}

}  // namespace zv
