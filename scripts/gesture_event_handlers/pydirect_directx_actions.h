#pragma once
// Scan-code keys and clicks for programs that read raw input, such as games. Every operation
// is queued on the output worker and returns at once; the worker keeps the call order and does
// not wait the library's pause between queued operations.
#include <string>

namespace zv::pydirect_directx_actions {

class Keyboard {
public:
    void key_press(const std::string& key);
    void key_down(const std::string& key);
    void key_up(const std::string& key);
};

class Clicker {
public:
    void left_click();
    void right_click();
    // Clicks on the calling thread, with the library's pause. Only the exact text "left"
    // clicks the left button; anything else the right one.
    void _click(const std::string& click = "left");
};

}  // namespace zv::pydirect_directx_actions
