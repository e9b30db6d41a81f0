#include "scripts/speech_module/speech_position.h"

#include <algorithm>

namespace zv {

SpeechPosition::SpeechPosition(const LandmarkMapPtr& raw_data, const UsedPrimitives& used_primitives)
    : _used(used_primitives) {
    if (!raw_data || raw_data->empty()) return;
    _current_phrase = raw_data->begin()->name;
    if (!_used) return;
    // Longest first, so "next mode" wins over "next"; equal lengths in name order.
    std::vector<const std::string*> commands;
    for (const auto& name : *_used) commands.push_back(&name);
    std::stable_sort(commands.begin(), commands.end(),
                     [](const std::string* a, const std::string* b) { return a->size() > b->size(); });
    for (const std::string* command : commands) {
        // A plain substring test: "no" is heard in "i know".
        if (_current_phrase->find(*command) != std::string::npos) {
            _matched = *command;
            return;
        }
    }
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
