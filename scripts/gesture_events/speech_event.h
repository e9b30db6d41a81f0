#pragma once
// One spoken phrase as one call: each time the speech gesture named by the phrase begins, the
// trigger named by the phrase is called, with the keys of "hotkey_combo" as its arguments when
// the record gives that list (so a phrase can press a keyboard chord).
#include <optional>
#include <string>
#include <vector>

#include "scripts/core/keyword_args.h"
#include "scripts/gesture_events/simple_gesture_event.h"

namespace zv {

class SpeechEvent : public SimpleGestureEvent {
public:
    // `hotkey_combo`: key names, in order; TypeError naming an element that is not text.
    explicit SpeechEvent(const std::string& phrase,
                         std::optional<std::vector<std::string>> hotkey_combo = std::nullopt);
    static const ParamTable& params();
    static SimpleGestureEventPtr from_args(const KeywordArgs& args);
    std::string type_name() const override { return "SpeechEvent"; }
    void update() override;

protected:
    void _check_state() override;

    std::string _phrase;
    TriggerArgs _hotkey_combo;  // the trigger's arguments: the keys, or none
};

}  // namespace zv
