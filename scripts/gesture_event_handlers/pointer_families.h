#pragma once
// Registers the pointer handler families with the handler registry: "MonitorTracker",
// "AreaOfInterest", "NoseBox", "DesktopMouse", "AOIMouse", "DesktopTouch", "DesktopPenInput".
// All of them share the registry's one monitor tracker (slot "monitor_tracker"); those working
// in camera fractions share its one area of interest (slot "area_of_interest").
namespace zv {

void register_pointer_handler_families();

}  // namespace zv
