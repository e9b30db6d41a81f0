#pragma once
// What the X server of the current DISPLAY holds of the input devices, read on a connection of
// the test's own: where the pointer is, which buttons and which keys are down. X11 headers stay
// out of here (their macros clash with gtest).
#include <string>
#include <vector>

struct _XDisplay;

namespace zv::test {

struct ScreenPoint {
    int x = 0, y = 0;
};

class InputState {
public:
    InputState();
    ~InputState();
    InputState(const InputState&) = delete;
    InputState& operator=(const InputState&) = delete;
    bool ok() const { return d_ != nullptr; }

    ScreenPoint pointer() const;
    // The numbers of the pointer buttons that are down (1 left, 2 middle, 3 right).
    std::vector<int> buttons_down() const;
    // The keysym names of the keys that are down.
    std::vector<std::string> keys_down() const;

private:
    _XDisplay* d_ = nullptr;
};

}  // namespace zv::test
