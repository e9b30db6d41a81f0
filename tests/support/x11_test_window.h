#pragma once
// A window of the test's own on the current DISPLAY (at the top left unless placed) that takes
// the focus and reports the buttons and keys that reach it. X11 headers stay out of here (their macros clash
// with gtest).
#include <string>
#include <vector>

struct _XDisplay;

namespace zv::test {

class TestWindow {
public:
    explicit TestWindow(int width = 400, int height = 300, int x = 0, int y = 0);
    ~TestWindow();
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;
    bool ok() const { return d_ != nullptr; }

    // Events until `count` have come or a second has passed: "press N", "release N",
    // "key_down KEYSYM", "key_up KEYSYM"; typed characters collect in `text`.
    std::vector<std::string> collect(size_t count);
    std::string text;

private:
    _XDisplay* d_ = nullptr;
    unsigned long w_ = 0;
    int xkb_event_ = -1;
};

}  // namespace zv::test
