/*
 * Fills the handler registry with the families for shortcut keys, dictation, the in-air keyboard
 * and one config switch. Registration only stores a lambda for each family; the objects are made
 * when a lookup runs that lambda, which fetches them from the registry's slots and returns a table
 * of callables bound to them. The in-air keyboard is built on the same keyboard and transcriber
 * objects that the other families use, so its key presses and dictation act on shared state. Each
 * callable captures its object by shared pointer and so holds it alive by itself.
 */
#include "scripts/gesture_event_handlers/handler_families.h"

#include <memory>

#include "scripts/gesture_event_handlers/edit_config_file.h"
#include "scripts/core/errors.h"
#include "scripts/gesture_event_handlers/gesture_event_handlers.h"
#include "scripts/gesture_event_handlers/in_air_keyboard.h"
#include "scripts/gesture_event_handlers/keyboard.h"
#include "scripts/gesture_event_handlers/transcription.h"

namespace zv {

namespace {

HandlerFunc no_args(const std::string& name, std::function<void()> op) {
    return {[op = std::move(op)](const TriggerArgs&) { op(); }, Signature{}, name};
}

// Keeps the arguments' order; no arguments give an empty list.
std::vector<std::string> texts(const TriggerArgs& args) {
    std::vector<std::string> out;
    for (const auto& a : args) out.push_back(a.as_text());
    return out;
}

}  // namespace

// Slots hold untyped pointers and the cast back is unchecked, so the slot name and its type are
// paired here once for the families that share it.
std::shared_ptr<keyboard::Keyboard> ensure_keyboard(GestureEventHandlers& registry) {
    return registry.ensure<keyboard::Keyboard>("_keyboard", [] { return std::make_shared<keyboard::Keyboard>(); });
}

// The view may be null and is passed on as it is. When the registry shares ownership of the view,
// the transcriber's deleter holds that share until the transcriber is gone.
std::shared_ptr<Transcriber> ensure_transcriber(GestureEventHandlers& registry) {
    return registry.ensure<Transcriber>("_transcriber", [&] {
        return keeping(std::make_unique<Transcriber>(registry.view()), registry.shared_view());
    });
}

void register_keyboard_families() {
    GestureEventHandlers::register_family({"Keyboard", " from Keyboard", [](GestureEventHandlers& registry) {
        auto kb = ensure_keyboard(registry);
        HandlerFunctionTable table;
        // Captures a copy of the member pointer, so the callable does not depend on the loop
        // variable.
        for (const auto& shortcut : keyboard::shortcuts())
            table.emplace_back(shortcut.name, no_args("Keyboard." + shortcut.name,
                                                      [kb, op = shortcut.op] { ((*kb).*op)(); }));
        // Takes its keys as separate text arguments, whereas key_combination below takes one list.
        table.emplace_back("hotkey_combination",
                           HandlerFunc{[kb](const TriggerArgs& a) { kb->hotkey_combination(texts(a)); },
                                       Signature{{}, arg::Text}, "Keyboard.hotkey_combination"});
        table.emplace_back("key_combination",
                           HandlerFunc{[kb](const TriggerArgs& a) { kb->key_combination(a[0].as_text_list()); },
                                       Signature{{ParamShape{arg::TextList, false}}}, "Keyboard.key_combination"});
        return table;
    }});
    // The suffix only ends an error message; lookups match the family name, so the two may differ.
    GestureEventHandlers::register_family(
        {"Transcriber", " from askqola transcriber", [](GestureEventHandlers& registry) {
             auto t = ensure_transcriber(registry);
             return HandlerFunctionTable{
                 {"start_transcribe", no_args("Transcriber.start_transcribe", [t] { t->start_transcribe(); })},
                 {"stop_transcribe", no_args("Transcriber.stop_transcribe", [t] { t->stop_transcribe(); })},
             };
         }});
    GestureEventHandlers::register_family({"InAirKeyboard", " from InAirKeyboard", [](GestureEventHandlers& registry) {
        auto kb = ensure_keyboard(registry);
        auto transcriber = ensure_transcriber(registry);
        auto in_air = registry.ensure<InAirKeyboard>("_in_air_keyboard", [&] {
            // The constructor needs a view reference, so null is refused first. The keyboard and
            // transcriber made above stay in their slots even when this throws.
            if (!registry.view()) throw RuntimeError("The in-air keyboard needs the preview view");
            return std::make_shared<InAirKeyboard>(*registry.view(), kb, transcriber);
        });
        const ParamShape text{arg::Text, false};
        return HandlerFunctionTable{
            {"key_selection",
             HandlerFunc{[in_air](const TriggerArgs& a) { in_air->key_selection(a[0].as_fingertips()); },
                         Signature{{ParamShape{arg::Fingertips, false}}}, "InAirKeyboard.key_selection"}},
            {"click", HandlerFunc{[in_air](const TriggerArgs& a) {
                                      // These indices follow the order of the shapes in the
                                      // signature below: text, text, number. Change both together.
                                      in_air->click(a[0].as_text(), a[1].as_text(), a[2].as_number());
                                  },
                                  Signature{{text, text, ParamShape{arg::Number, false}}}, "InAirKeyboard.click"}},
            {"release",
             HandlerFunc{[in_air](const TriggerArgs& a) { in_air->release(a[0].as_text(), a[1].as_text()); },
                         Signature{{text, text}}, "InAirKeyboard.release"}},
            {"clear", no_args("InAirKeyboard.clear_keyboard_keys", [in_air] { in_air->clear_keyboard_keys(); })},
        };
    }});
    GestureEventHandlers::register_family({"EditConfigFile", " from EyeEventSwitch", [](GestureEventHandlers& registry) {
        auto edit = registry.ensure<EditConfigFile>("_edit_config", [] { return std::make_shared<EditConfigFile>(); });
        // The function name is no method of the object: it binds switch_boolean to one fixed
        // config path.
        return HandlerFunctionTable{
            {"on_off_eye_gaze", no_args("EditConfigFile.on_off_eye_gaze",
                                        [edit] { edit->switch_boolean("handlers/eye_mode_switch/enable"); })},
        };
    }});
}

}  // namespace zv
