#include "scripts/speech_module/speech_position.h"

namespace zv {

SpeechPosition::SpeechPosition(const LandmarkMapPtr& raw_data, const UsedPrimitives& used_primitives)
    : _used(used_primitives) {
    if (!raw_data || raw_data->empty()) return;
    _current_phrase = raw_data->begin()->name;
    // The recogniser's phrase is a command or nothing: it decided what the speech was.
    if (_used && _used->count(*_current_phrase)) _matched = *_current_phrase;
}

PrimitiveState SpeechPosition::get_primitive(const std::string& name) const {
    if (_matched && *_matched == name) return true;
    return std::nullopt;
}

const NameSet& SpeechPosition::get_primitives_names() const {
    static const NameSet none;
    return _used ? *_used : none;
}

}  // namespace zv
