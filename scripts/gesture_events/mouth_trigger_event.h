#pragma once
// Facial expressions as clicks: an expression seen past its threshold in
// "events/mouth_events/trigger_count" frames in a row issues "click" (or "press" when no click is
// bound), and "release" once it has gone. Frames held only between threshold and release, and
// expressions that end sooner, count for nothing: talking opens and widens the mouth for a frame
// or two at a time, a detector's jitter lifts a face near the threshold past it now and then, and
// those moments must not add up to a click. After a click the expression clicks again only once
// it has been gone for "events/mouth_events/rearm_time" seconds: a smile that wavers, or syllables
// spoken while smiling, give one click, not a stream. A face the detector loses for a moment keeps
// its expression (the head's position tracker bridges short dropouts), but the frames it is not
// seen in do not count.
// The four registered types differ only in the head gesture they listen to.
#include "scripts/core/keyword_args.h"
#include "scripts/gesture_events/simple_gesture_event.h"

namespace zv {

class MouthTriggerEvent : public SimpleGestureEvent {
public:
    std::string type_name() const override { return _type_name; }
    void update() override;
    // Releases a held click or press, so that leaving the mode never leaves a button down.
    void force_deactivate() override;
    // An expression that ends before its click starts its count again.
    void notify_gesture_deactivated(const GesturePtr& gesture) override;
    void notify_gesture_activated(const GesturePtr& gesture) override;

    // The keywords of every member type: an optional "key", kept and unused.
    static const ParamTable& params();

    bool is_held() const { return _click_held; }
    int64_t get_current_count() const { return current_count; }

protected:
    // RuntimeError for a gesture set that does not hold exactly one name, and for a trigger
    // count that the frame count could never equal.
    // `primitive` is the face primitive whose threshold the count compares with.
    MouthTriggerEvent(std::string type_name, NameSet gesture_types, std::string primitive, Value key);
    void _check_state() override;
    void _start_count();

    std::string _type_name;
    std::string _gesture_type;
    std::string _primitive;
    bool _click_held = false;
    double trigger_count = 0;
    int64_t current_count = 0;
    double _rearm_time = 0;
    // Set by a click: the expression must be gone `_rearm_time` before it counts again.
    bool _needs_rest = false;
    bool _armed = true;  // the expression as it stands may count
    std::optional<double> _lapsed_at;  // when the expression last went
    Value _frames_for_press;
    Value _key;
};

// One member type of the family: `Names` gives the registry name and the head gesture.
template <class Names>
class ExpressionEvent : public MouthTriggerEvent {
public:
    explicit ExpressionEvent(Value key = Value())
        : MouthTriggerEvent(Names::type, {Names::gesture}, Names::primitive, std::move(key)) {}
    static SimpleGestureEventPtr from_args(const KeywordArgs& args) {
        return std::make_shared<ExpressionEvent>(args.get("key"));
    }
};

struct SmilingNames {
    static constexpr const char* type = "SmilingEvent";
    static constexpr const char* gesture = "smiling_gesture";
    static constexpr const char* primitive = "smiling";
};
struct FishFaceNames {
    static constexpr const char* type = "FishFaceEvent";
    static constexpr const char* gesture = "fish_face_gesture";
    static constexpr const char* primitive = "fish_face";
};
struct OpenMouthNames {
    static constexpr const char* type = "OpenMouthEvent";
    static constexpr const char* gesture = "open_mouth_gesture";
    static constexpr const char* primitive = "open_mouth";
};
struct RaiseEyeBrowNames {
    static constexpr const char* type = "RaiseEyeBrowEvent";
    static constexpr const char* gesture = "raise_eye_brow_gesture";
    static constexpr const char* primitive = "raise_eye_brow";
};

using SmilingEvent = ExpressionEvent<SmilingNames>;
using FishFaceEvent = ExpressionEvent<FishFaceNames>;
using OpenMouthEvent = ExpressionEvent<OpenMouthNames>;
using RaiseEyeBrowEvent = ExpressionEvent<RaiseEyeBrowNames>;

}  // namespace zv
