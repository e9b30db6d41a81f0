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
        if (holds_words(*_current_phrase, *command)) {
            _matched = *command;
            return;
        }
    }
}

bool SpeechPosition::holds_words(const std::string& phrase, const std::string& command) {
    // Whole words only: "cut" is not heard in "what a cute puppy", nor "no" in "i know".
    if (command.empty()) return false;
    for (size_t at = phrase.find(command); at != std::string::npos; at = phrase.find(command, at + 1)) {
        const size_t end = at + command.size();
        if ((at == 0 || phrase[at - 1] == ' ') && (end == phrase.size() || phrase[end] == ' ')) return true;
    }
    return false;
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
