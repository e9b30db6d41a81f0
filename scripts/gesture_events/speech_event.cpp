/*
 * Calls one trigger for a spoken phrase. The phrase is gesture name, slot key and trigger name at
 * once, so the three must stay equal. The arguments are fixed at construction, and `update` sends
 * them unchanged.
 */
#include "scripts/gesture_events/speech_event.h"

#include "scripts/core/errors.h"

namespace zv {

SpeechEvent::SpeechEvent(const std::string& phrase, std::optional<std::vector<std::string>> hotkey_combo)
    : SimpleGestureEvent({phrase}, {phrase}, {"speech"}), _phrase(phrase) {
    _gestures = {{"speech", {{phrase, nullptr}}}};
    CallShape call;
    if (hotkey_combo) {
        // The declared call has one text argument per key, so a combo of three keys needs a
        // handler that accepts three texts; without a combo the call has none.
        call.args.assign(hotkey_combo->size(), arg::Text);
        _hotkey_combo = TriggerArgs(std::vector<TriggerArg>(hotkey_combo->begin(), hotkey_combo->end()));
    }
    _trigger_specs = {TriggerSpec{phrase, {call}, true}};
}

const ParamTable& SpeechEvent::params() {
    static const ParamTable table{{"phrase", kw::Text, std::nullopt},
                                  {"hotkey_combo", kw::Sequence | kw::None, Value()}};
    return table;
}

SimpleGestureEventPtr SpeechEvent::from_args(const KeywordArgs& args) {
    const Value& combo = args.get("hotkey_combo");
    std::optional<std::vector<std::string>> keys;
    // None leaves the optional unset, while an empty list sets it with no keys; both end in a call
    // without arguments.
    if (!combo.is_none()) {
        keys.emplace();
        for (const auto& key : combo.items()) {
            if (!key.is_text())
                throw TypeError({"SpeechEvent: \"hotkey_combo\" must hold key names, not ", key.repr()});
            keys->push_back(key.as_text());
        }
    }
    return std::make_shared<SpeechEvent>(args.get("phrase").as_text(), std::move(keys));
}

void SpeechEvent::_check_state() { _state = _slot("speech", _phrase) != nullptr; }

void SpeechEvent::update() { _call(_phrase, _hotkey_combo); }

}  // namespace zv
