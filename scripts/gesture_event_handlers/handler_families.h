#pragma once
// Registers the handler families of the keyboard and text output with the handler registry.
#include <memory>

namespace zv {

class GestureEventHandlers;
class Transcriber;
namespace keyboard {
class Keyboard;
}

void register_keyboard_families();
// The registry's shared shortcut keyboard and transcriber (the in-air keyboard uses both).
std::shared_ptr<keyboard::Keyboard> ensure_keyboard(GestureEventHandlers& registry);
std::shared_ptr<Transcriber> ensure_transcriber(GestureEventHandlers& registry);

}  // namespace zv
