#pragma once
// Scrolling and zooming by the nose: while one of a pair of head gestures has been held for
// enough frames, the trigger gets in every frame the nose point's signed distance from the
// middle of the camera frame on one axis, unless that is below 0.05.
#include <string>

#include "scripts/core/keyword_args.h"
#include "scripts/gesture_events/simple_gesture_event.h"

namespace zv {

// What the scroll and zoom events share.
class NoseSpeedEvent : public SimpleGestureEvent {
public:
    void update() override;

protected:
    // `preferred` wins when both gestures are held; the speed is (nose[axis] - 0.5) * factor.
    // The frame count and the factor are read from the settings.
    using Reader = std::function<double(const Settings&)>;
    NoseSpeedEvent(std::string preferred, std::string other, std::string trigger, size_t axis,
                   Reader n_frames_for_switch, Reader factor);
    void _check_state() override;
    // The held gesture whose frame count and nose point are used.
    const std::string& _get_active_gesture() const;

    std::string _preferred, _other, _trigger;
    size_t _axis;
    double _n_frames_for_switch;
    double _factor;
};

// Scrolls by the nose's height: "nose_scroll_up_gesture" or "nose_scroll_down_gesture" held,
// "scroll"((y - 0.5) * "events/nose_scroll/change_direction").
class NoseScrollEvent : public NoseSpeedEvent {
public:
    NoseScrollEvent();
    static const ParamTable& params();
    static SimpleGestureEventPtr from_args(const KeywordArgs& args);
    std::string type_name() const override { return "NoseScrollEvent"; }
};

}  // namespace zv
