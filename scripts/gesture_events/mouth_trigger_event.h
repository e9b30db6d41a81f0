#pragma once
// Facial expressions as clicks: an expression seen in "events/mouth_events/trigger_count" frames of
// one run issues "click" (or "press" when no click is bound), and "release" once it has gone.
// An expression that ends sooner counts for nothing: talking opens and widens the mouth for a
// frame or two at a time, and those moments must not add up to a click. A face the detector loses
// for a moment keeps its expression (the head's position tracker bridges short dropouts), but the
// frames it is not seen in do not count.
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

    // The keywords of every member type: an optional "key", kept and unused.
    static const ParamTable& params();

    bool is_held() const { return _click_held; }
    int64_t get_current_count() const { return current_count; }

protected:
    // RuntimeError for a gesture set that does not hold exactly one name, and for a trigger
    // count that the frame count could never equal.
    MouthTriggerEvent(std::string type_name, NameSet gesture_types, Value key);
    void _check_state() override;
    void _start_count();

    std::string _type_name;
    std::string _gesture_type;
    bool _click_held = false;
    double trigger_count = 0;
    int64_t current_count = 0;
    Value _frames_for_press;
    Value _key;
};

// One member type of the family: `Names` gives the registry name and the head gesture.
template <class Names>
class ExpressionEvent : public MouthTriggerEvent {
public:
    explicit ExpressionEvent(Value key = Value())
        : MouthTriggerEvent(Names::type, {Names::gesture}, std::move(key)) {}
    static SimpleGestureEventPtr from_args(const KeywordArgs& args) {
        return std::make_shared<ExpressionEvent>(args.get("key"));
    }
};

struct SmilingNames {
    static constexpr const char* type = "SmilingEvent";
    static constexpr const char* gesture = "smiling_gesture";
};
struct FishFaceNames {
    static constexpr const char* type = "FishFaceEvent";
    static constexpr const char* gesture = "fish_face_gesture";
};
struct OpenMouthNames {
    static constexpr const char* type = "OpenMouthEvent";
    static constexpr const char* gesture = "open_mouth_gesture";
};
struct RaiseEyeBrowNames {
    static constexpr const char* type = "RaiseEyeBrowEvent";
    static constexpr const char* gesture = "raise_eye_brow_gesture";
};

using SmilingEvent = ExpressionEvent<SmilingNames>;
using FishFaceEvent = ExpressionEvent<FishFaceNames>;
using OpenMouthEvent = ExpressionEvent<OpenMouthNames>;
using RaiseEyeBrowEvent = ExpressionEvent<RaiseEyeBrowNames>;

}  // namespace zv
