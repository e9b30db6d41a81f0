#pragma once
// The speech module's position: its primitives are the voice commands in use, and in one frame
// at most one of them is true: the phrase, when the recogniser heard it as that command.
#include <optional>
#include <string>
#include <vector>

#include "scripts/core/position.h"

namespace zv {

class SpeechPosition : public Position {
public:
    // `raw_data`: the frame's "speech" landmarks, whose one name is the phrase; null when the
    // frame brought none.
    SpeechPosition(const LandmarkMapPtr& raw_data, const UsedPrimitives& used_primitives);

    // True for the matched command, none for every other name.
    PrimitiveState get_primitive(const std::string& name) const override;
    // Every command in use.
    const NameSet& get_primitives_names() const override;

    const std::optional<std::string>& current_phrase() const { return _current_phrase; }
    const std::optional<std::string>& matched_command() const { return _matched; }

private:
    UsedPrimitives _used;
    std::optional<std::string> _current_phrase;
    std::optional<std::string> _matched;
};

}  // namespace zv
