#pragma once
// The preview window and the registry of its overlay elements. Producers publish an element's
// whole state by name with `update_display_element`; the element is created on first use and
// elements draw in the order of their creation on every shown frame.
#include <opencv2/core.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "scripts/tools/display_element.h"
#include "scripts/tools/value.h"

namespace zv {

// Whether HighGUI windows can be shown in this process; `why` says why not. (With no display,
// the toolkit would abort the process at the first window.)
bool can_show_windows(std::string* why = nullptr);

class View {
public:
    // What the view reads from "general/camera/camera_h", "general/camera/camera_w" and
    // "general/view/window_name".
    struct Settings {
        int height = 0;
        int width = 0;
        std::string window_name;
        static Settings from_config();
    };

    // Opens no window: the first shown frame does.
    explicit View(bool head_screen_top = true, bool hidden = false);
    View(Settings settings, bool head_screen_top, bool hidden);
    ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // `update_args`: dict from the element's keyword names to values (none = empty dict).
    void update_display_element(const std::string& name, const Value& update_args = Value::dict());
    // Draws the overlays into `frame` in place, shows a copy, polls Esc and a closed window.
    void update_display(cv::Mat& frame);
    // Take effect at the next update_display; safe from any thread.
    void hide() { _hidden = true; }
    void show() { _hidden = false; }
    // Called on another thread than the one that first showed a window, it leaves the window
    // to that thread's next show or close: the toolkit serves windows on that thread only.
    void close();
    bool was_closed_by_user() const { return _closed_by_user; }
    // (height, width) as configured, not as the camera delivers.
    std::pair<int, int> get_frame_size() const { return {_height, _width}; }

    // Names of the created elements, in creation (drawing) order.
    std::vector<std::string> element_names() const;
    // The created element of that name, or null.
    DisplayElement* element(const std::string& name) const;
    const std::string& window_name() const { return _window_name; }
    bool window_open() const { return _window_open; }

private:
    struct Entry {
        std::string name;
        std::function<std::unique_ptr<DisplayElement>(const Value& args)> type;
        Value args;
    };
    struct Created {
        std::string name;
        std::unique_ptr<DisplayElement> element;
        bool failing = false;  // its last draw failed and was reported
    };

    bool can_show_window();

    int _height;
    int _width;
    bool _head_screen_top;
    std::string _window_name;
    std::vector<Entry> _display_element_classes;
    std::vector<Created> _display_element_dict;
    std::atomic<bool> _hidden;
    bool _closed_by_user = false;
    bool _window_open = false;
    int _display_checked = 0;  // 0 unknown, 1 a window can be shown, -1 it cannot
};

}  // namespace zv
