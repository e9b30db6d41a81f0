// The modes shipped in data/ load through the real gesture loader, event mapper, handler
// registry and hand module: every event type, role, gesture, primitive, handler and function
// they name exists, and every trigger is bound to a function of the shape it is called with.
#include <gtest/gtest.h>

#include "scripts/core/errors.h"
#include "scripts/hand_module/hand_module.h"
#include "scripts/hand_module/hand_position.h"
#include "scripts/mode_controller.h"
#include "scripts/package.h"
#include "scripts/platform/recording_os.h"
#include "scripts/tools/json_editors/json_text.h"
#include "scripts/tools/view.h"
#include "tests/support/data_folder.h"

namespace zv {
namespace {

class ShippedModesTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"config.json", "events.json", "gestures.json", "mode_controller.json"})
            data.copy_shipped(name);
        data.add_empty_speech_model();
        load_package();
        // Other tests of this binary swap the kind for a fake one.
        register_module_kind("hand", HandModule::kind());
    }

    Value shipped(const std::string& name) const { return json_loads(data.read(name)); }
    NameSet event_names() const {
        NameSet names;
        for (const auto& entry : model.events()) names.insert(entry.first);
        return names;
    }
    static NameSet names_of(const Value& list) {
        NameSet names;
        for (const auto& v : list.items()) names.insert(v.as_text());
        return names;
    }

    test::TempDataFolder data;
    std::shared_ptr<platform::RecordingOS> os = std::make_shared<platform::RecordingOS>();
    platform::ScopedOS scoped{os};
    View view{View::Settings{480, 640, "test"}, true, true};
    Model model;
};

TEST_F(ShippedModesTest, IterationVisitsEveryModeAndBuildsItsEvents) {
    const Value modes = shipped("mode_controller.json");
    const std::string start = modes["current_mode"].as_text();
    NameSet all_modes;
    for (const auto& [name, events] : modes["modes"].as_dict()) all_modes.insert(name.as_text());
    ASSERT_TRUE(all_modes.count(start));

    ModeController controller(model, &view);
    NameSet visited;
    std::string mode = start;
    do {
        SCOPED_TRACE(mode);
        ASSERT_EQ(controller.get_current_mode(), mode);
        visited.insert(mode);
        EXPECT_EQ(event_names(), names_of(modes["modes"][mode]));
        EXPECT_EQ(model.get_module_names().empty(), modes["modes"][mode].items().empty());
        ASSERT_NO_THROW(controller.set_next_mode());
        controller.change_mode_if_needed();
        mode = controller.get_current_mode();
    } while (mode != start && !visited.count(mode));
    EXPECT_EQ(mode, start);
    EXPECT_EQ(visited, all_modes);

    // Every mode can also be picked by name, from any other.
    for (const auto& to : all_modes) {
        controller.set_next_mode(to);
        controller.change_mode_if_needed();
        EXPECT_EQ(event_names(), names_of(modes["modes"][to])) << to;
    }
    controller.close();
    EXPECT_TRUE(model.events().empty());
}

TEST_F(ShippedModesTest, RecordsAndGesturesAgreeWithTheHandModule) {
    const Value events = shipped("events.json");
    const Value gestures = shipped("gestures.json");
    // Only the hand module is shipped so far; a gesture of another module would need its kind.
    for (const auto& [module, defs] : gestures.as_dict()) {
        EXPECT_EQ(module.as_text(), "hand");
        for (const auto& [gesture, primitives] : defs.as_dict()) {
            EXPECT_FALSE(primitives.as_dict().empty()) << gesture.as_text();
            for (const auto& [primitive, state] : primitives.as_dict()) {
                EXPECT_NO_THROW(HandPosition::check_primitive_name(primitive.as_text())) << gesture.as_text() << ": " << primitive.str();
                EXPECT_TRUE(state.is_bool());
            }
        }
    }
    const Value modes = shipped("mode_controller.json");
    NameSet used_events;
    for (const auto& [mode, names] : modes["modes"].as_dict())
        for (const auto& name : names.items()) used_events.insert(name.as_text());
    for (const auto& [name, record] : events.as_dict()) {
        EXPECT_TRUE(used_events.count(name.as_text())) << "no mode holds " << name.str();
        for (const auto& [tracker, role] : record["bodypart_names_to_type"].as_dict())
            EXPECT_TRUE(HandModule::kind().tracker_names.count(tracker.as_text())) << name.str() << ": " << tracker.str();
    }
}

}  // namespace
}  // namespace zv
