#pragma once
// Registers the handler families of the body events with the handler registry: the exercise,
// extremity trigger, walking and gamepad actions, with the exercise counters and the trigger
// circles that they share.
namespace zv {

void register_body_handler_families();

}  // namespace zv
