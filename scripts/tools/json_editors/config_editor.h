#pragma once
// Editor of config.json, with the two queries that list the activated body gestures.
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "scripts/tools/json_editors/json_editor.h"

namespace zv {

class ConfigEditor : public JSONEditor {
public:
    // Loads config.json and fills in, in memory, the settings it lacks from the program's own
    // (config_defaults.h).
    ConfigEditor();

    // The key paths filled in when the file was loaded.
    const std::vector<std::string>& filled_in() const { return _filled_in; }

    // Writes the file as `JSONEditor::save` does and counts the save: a running system takes up
    // what was saved (config.h) at its next frame.
    void save() override;
    unsigned saves() const { return _saves.load(); }

    // The program's own change of a setting while it runs (the nose box re-centred, the eye
    // mode switched, the body mode its events need), on the frame thread: made in memory as
    // `update` makes it, and handed at once to the listener, which puts it in force; the file is
    // not written.
    void update_in_force(const std::string& path, const Value& val);
    // What hears of those changes: (key path, value stored). One at a time; the id given back
    // takes it away again, unless another took its place meanwhile.
    using InForceListener = std::function<void(const std::string& path, const Value& value)>;
    unsigned listen_in_force(InForceListener listener);
    void stop_listening_in_force(unsigned id);

    // "extremity_triggers" lists the activated triggers; any other text the activated states of
    // the activated exercises of the current exercise mode ("modules/body/mode"), in file order.
    std::vector<std::string> get_activated_gesture_names(const std::string& gesture_type);
    // The same names, each mapped to its live object of the settings tree.
    Value get_activated_gestures(const std::string& gesture_type);

private:
    template <typename F>
    void for_each_activated(const std::string& gesture_type, F&& visit);

    std::vector<std::string> _filled_in;
    std::atomic<unsigned> _saves{0};
    InForceListener _listener;
    unsigned _listener_id = 0;
};

}  // namespace zv
