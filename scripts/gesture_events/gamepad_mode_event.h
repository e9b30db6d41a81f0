#pragma once
// The gamepad modes: walking on the spot and touching extremity triggers stand for the pad and
// the buttons of a game pad, and the game receives keyboard keys. Every button presses its own
// key while touched; the modes differ only in the keys walking presses:
//  - Mode 1: the key of the walking-pad trigger touched last (at first the up trigger's);
//  - Mode 2: the keys of the walking-pad triggers touched at that moment;
//  - Mode 3: always the up trigger's key; the other walking-pad triggers are buttons.
// Key lists follow the order of the walking map in config.json.
#include <memory>
#include <string>
#include <vector>

#include "scripts/gesture_events/extremity_walking_event.h"

namespace zv {

enum class GamepadWalkingKeys { last_touched_pad, touched_pads, up_pad };

class GamepadModeEvent : public ExtremityWalkingEvent {
public:
    explicit GamepadModeEvent(GamepadWalkingKeys walking_keys,
                              events::MonotonicClock clock = events::monotonic_seconds);
    static const ParamTable& params();
    std::string type_name() const override;
    void set_up() override;

protected:
    void _set_extremity_keys();
    void _check_triggered() override;
    bool _chooses_direction(const Record& record) const override {
        return record.pad && _policy == GamepadWalkingKeys::last_touched_pad;
    }
    TriggerArg _walking_keys() const override;
    TriggerArg _released_keys() const override;

    GamepadWalkingKeys _policy;
    // The walking-pad triggers, in the order of the walking map.
    std::vector<const Record*> _pads;
};

// One registered mode: the engine with that mode's walking keys.
template <GamepadWalkingKeys Keys>
class GamepadMode final : public GamepadModeEvent {
public:
    explicit GamepadMode(events::MonotonicClock clock = events::monotonic_seconds)
        : GamepadModeEvent(Keys, std::move(clock)) {}
    static SimpleGestureEventPtr from_args(const KeywordArgs&) { return std::make_shared<GamepadMode>(); }
};

using GamepadMode1Event = GamepadMode<GamepadWalkingKeys::last_touched_pad>;
using GamepadMode2Event = GamepadMode<GamepadWalkingKeys::touched_pads>;
using GamepadMode3Event = GamepadMode<GamepadWalkingKeys::up_pad>;

}  // namespace zv
