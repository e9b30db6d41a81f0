#include "scripts/core/module.h"

#include <gtest/gtest.h>

#include "scripts/core/errors.h"
#include "scripts/tools/config.h"
#include "tests/core/fakes.h"
#include "tests/support/data_folder.h"
#include "tests/support/error_parts.h"

namespace zv {
namespace {

using test::Feed;

class ModuleTest : public ::testing::Test {
protected:
    // Runs one frame with `prims` on the given hands; returns "Name@Part" of the new gestures.
    std::multiset<std::string> frame(Module& m, std::map<std::string, std::map<std::string, bool>> parts) {
        feed.parts = std::move(parts);
        RawData raw;
        std::multiset<std::string> out;
        for (const auto& g : m.update_and_get_activated_gestures(raw, cv::Mat()))
            out.insert(g->get_name() + "@" + g->get_bodypart_name());
        return out;
    }
    using Names = std::multiset<std::string>;

    Feed feed;
    std::unique_ptr<ModuleKind> kind = test::make_kind("FakeHand", {"Left", "Right"}, &feed);
};

TEST_F(ModuleTest, InactiveModuleRunsNothing) {
    Module m(*kind);
    EXPECT_FALSE(m.is_active());
    EXPECT_TRUE(frame(m, {{"Left", {{"a", true}}}}).empty());
    EXPECT_EQ(feed.runs, 0);
    EXPECT_EQ(m.get_position_trackers().at("Left")->get_current_position(), nullptr);
}

TEST_F(ModuleTest, GesturesAreCreatedOnlyWhenAPrimitiveChanges) {
    Module m(*kind);
    m.add_gesture("pinch", {{"a", true}});
    EXPECT_EQ(frame(m, {{"Left", {{"a", true}}}, {"Right", {{"a", true}}}}), (Names{"pinch@Left", "pinch@Right"}));
    EXPECT_TRUE(frame(m, {{"Left", {{"a", true}}}, {"Right", {{"a", true}}}}).empty());
    EXPECT_TRUE(frame(m, {{"Left", {{"a", false}}}, {"Right", {{"a", true}}}}).empty());
    EXPECT_EQ(frame(m, {{"Left", {{"a", true}}}, {"Right", {{"a", true}}}}), (Names{"pinch@Left"}));

    // Added while its condition holds and its primitive is in use: waits for a change.
    m.add_gesture("pinch_again", {{"a", true}});
    EXPECT_TRUE(frame(m, {{"Left", {{"a", true}}}}).size() == 0);  // Right leaves: a changed to none there
    // A definition bringing a primitive not in use before is tested in the next frame.
    m.add_gesture("fist", {{"a", true}, {"b", false}});
    EXPECT_EQ(frame(m, {{"Left", {{"a", true}, {"b", false}}}}), (Names{"fist@Left"}));
    EXPECT_EQ(frame(m, {{"Left", {{"a", false}, {"b", false}}}}), Names{});
    EXPECT_EQ(frame(m, {{"Left", {{"a", true}, {"b", false}}}}), (Names{"pinch@Left", "pinch_again@Left", "fist@Left"}));
}

TEST_F(ModuleTest, RemovingGesturesAndDeactivation) {
    Module m(*kind);
    m.add_gesture("pinch", {{"a", true}});
    m.add_gesture("fist", {{"a", true}, {"b", true}});
    m.add_gesture("nothing", {});
    EXPECT_EQ(m.get_currently_used_primitives(), (NameSet{"a", "b"}));
    auto copy = m.get_currently_used_primitives();
    copy.insert("z");
    EXPECT_EQ(m.get_currently_used_primitives(), (NameSet{"a", "b"}));

    try {
        m.remove_gesture("wave");
        FAIL();
    } catch (const KeyError& e) {
        EXPECT_EQ(e.parts(), std::vector<std::string>{"wave"});
    }
    m.remove_gesture("pinch");  // a is still used by fist
    EXPECT_EQ(m.get_currently_used_primitives(), (NameSet{"a", "b"}));
    EXPECT_EQ(frame(m, {{"Left", {{"a", true}, {"b", true}}}}), (Names{"fist@Left"}));

    // The last primitive in use goes: trackers reset, module inactive (the empty gesture
    // does not keep it active).
    m.remove_gesture("fist");
    EXPECT_FALSE(m.is_active());
    EXPECT_TRUE(m.get_currently_used_primitives().empty());
    EXPECT_EQ(m.get_position_trackers().at("Left")->get_current_position(), nullptr);
    const int runs = feed.runs;
    EXPECT_TRUE(frame(m, {{"Left", {{"a", true}}}}).empty());
    EXPECT_EQ(feed.runs, runs);

    // Afresh: the first frame counts every primitive as changed.
    m.add_gesture("fist", {{"a", true}, {"b", true}});
    EXPECT_EQ(frame(m, {{"Left", {{"a", true}, {"b", true}}}}), (Names{"fist@Left"}));
}

TEST_F(ModuleTest, DetectorFailureReachesTheCaller) {
    Module m(*kind);
    m.add_gesture("pinch", {{"a", true}});
    feed.fail = true;
    RawData raw;
    EXPECT_THROW(m.update_and_get_activated_gestures(raw, cv::Mat()), RuntimeError);
}

// The kind names the setting of how long its body parts may stay unseen; a module reads it when
// it is built, so a missing or bad value stops the mode switch, not a frame.
TEST(ModuleKind, DropoutTimeIsReadWhenAModuleIsBuilt) {
    test::TempDataFolder folder;
    folder.copy_shipped("config.json");
    Feed feed;
    auto kind = test::make_kind("Fake", {"Left"}, &feed);
    EXPECT_EQ(Module(*kind).get_position_trackers().at("Left")->get_dropout_time(), 0.0);
    kind->dropout_setting = "modules/hand/dropout_time";
    EXPECT_EQ(Module(*kind).get_position_trackers().at("Left")->get_dropout_time(), 0.2);
    Config().get_editor().update("modules/hand/dropout_time", Value(1.5));
    EXPECT_THROW(Module m(*kind), ValueError);
    kind->dropout_setting = "modules/hand/no_such_time";
    EXPECT_THROW(Module m(*kind), KeyError);

    // So is how long the person followed may be away; never shorter than the dropout time.
    kind->dropout_setting = "modules/head/dropout_time";
    EXPECT_EQ(Module(*kind).get_position_trackers().at("Left")->get_away_time(), 0.2);
    kind->away_setting = "modules/head/away_time";
    EXPECT_EQ(Module(*kind).get_position_trackers().at("Left")->get_away_time(), 2.5);
    Config().get_editor().update("modules/head/away_time", Value(-1));
    EXPECT_THROW(Module m(*kind), ValueError);
}

// A module reads its settings (the kind's own, the dropout time, the positions a gesture keeps)
// when it is built, when a gesture is added and when settings are taken up, never in a frame: a
// take-up changes what the next frame's positions and the gestures that begin after it use; one
// that fails changes nothing.
TEST(ModuleKind, SettingsAreReadWhenBuiltAndWhenTakenUp) {
    test::TempDataFolder folder;
    folder.copy_shipped("config.json");
    Feed feed;
    auto kind = test::make_kind("Fake", {"Left"}, &feed);
    kind->dropout_setting = "modules/hand/dropout_time";
    kind->queue_setting = "modules/hand/gestures_max_pos_queue";
    // The kind's own setting reaches its positions: here it gives the one primitive its state.
    struct Own : ModuleSettings {
        bool shown = false;
    };
    int reads = 0;
    kind->read_settings = [&reads](const Settings& settings, const NameSet& used) {
        ++reads;
        auto own = std::make_shared<Own>();
        own->shown = settings.number("modules/hand/max_num_hands") > 1 && used.count("a");
        return own;
    };
    struct Shown : Position {
        PrimitiveState state;
        NameSet names{"a"};
        PrimitiveState get_primitive(const std::string&) const override { return state; }
        const NameSet& get_primitives_names() const override { return names; }
    };
    kind->settings_position_class = [](const LandmarkMapPtr&, const UsedPrimitives&, const Position*,
                                       const ModuleSettings& settings) -> PositionPtr {
        auto position = std::make_shared<Shown>();
        position->state = static_cast<const Own&>(settings).shown;
        return position;
    };
    ConfigEditor& editor = Config().get_editor();
    editor.update("modules/hand/gestures_max_pos_queue", Value(2));
    Module module(*kind);
    module.add_gesture("g", {Primitive("a", true)});
    EXPECT_EQ(reads, 2);  // built, and the gesture added
    EXPECT_EQ(module.settings().dropout_time, 0.2);
    RawData raw;
    GestureList first = module.update_and_get_activated_gestures(raw, cv::Mat());
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(reads, 2);  // a frame reads nothing

    editor.update("modules/hand/gestures_max_pos_queue", Value(4));
    editor.update("modules/hand/dropout_time", Value(0.5));
    editor.update("modules/hand/max_num_hands", Value(1));
    const SettingsCommit commit = module.read_settings(Settings::current());
    EXPECT_EQ(module.settings().dropout_time, 0.2);  // nothing changes before the commit
    commit();
    EXPECT_EQ(module.get_position_trackers().at("Left")->get_dropout_time(), 0.5);
    module.update_and_get_activated_gestures(raw, cv::Mat());  // the gesture ends: its primitive turned false
    editor.update("modules/hand/max_num_hands", Value(2));
    module.read_settings(Settings::current())();
    GestureList second = module.update_and_get_activated_gestures(raw, cv::Mat());
    ASSERT_EQ(second.size(), 1u);
    for (int i = 0; i < 6; ++i) {
        first.front()->update();
        second.front()->update();
    }
    EXPECT_EQ(first.front()->get_frames_stored(), 2u);
    EXPECT_EQ(second.front()->get_frames_stored(), 4u);

    editor.update("modules/hand/gestures_max_pos_queue", Value(-1));
    EXPECT_EQ(test::parts_of([&] { module.read_settings(Settings::current()); }),
              (std::vector<std::string>{"modules/hand/gestures_max_pos_queue", " must not be negative, not ", "-1"}));
    editor.update("modules/hand/gestures_max_pos_queue", Value(3));
    editor.update("modules/hand/dropout_time", Value("long"));
    EXPECT_THROW(module.add_gesture("h", {Primitive("a", true)}), TypeError);
    EXPECT_EQ(module.get_position_trackers().at("Left")->get_dropout_time(), 0.5);
}

TEST(ModuleKind, PreInitialisationRunsOncePerKind) {
    Feed feed;
    auto kind = test::make_kind("Fake", {"head"}, &feed);
    auto other = test::make_kind("Other", {"head"}, &feed);
    int runs = 0;
    bool fail = true;
    kind->do_pre_initialization = [&] {
        ++runs;
        if (fail) throw FileNotFoundError({"samples missing"});
    };
    EXPECT_THROW(kind->pre_initialize(), FileNotFoundError);
    EXPECT_FALSE(kind->is_pre_initialized());
    EXPECT_THROW(Module{*kind}, FileNotFoundError);  // the hook runs again and fails again
    fail = false;
    Module first(*kind);
    Module second(*kind);
    kind->pre_initialize();
    EXPECT_EQ(runs, 3);
    EXPECT_TRUE(kind->is_pre_initialized());
    EXPECT_FALSE(other->is_pre_initialized());

    int calibrations = 0;
    other->calibrate();  // no hook: nothing
    other->do_calibrate = [&] { ++calibrations; };
    other->calibrate();
    EXPECT_EQ(calibrations, 1);
}

TEST(ModuleKind, KindWithoutDetectorCannotBeBuilt) {
    ModuleKind kind;
    kind.tracker_names = {"body"};
    int pre = 0;
    kind.do_pre_initialization = [&] { ++pre; };
    EXPECT_THROW(Module{kind}, NotImplementedError);
    EXPECT_EQ(pre, 1);

    struct Plain : LandmarkDetector {};
    Plain detector;
    RawData raw;
    EXPECT_THROW(detector.get_raw_data(raw, cv::Mat()), NotImplementedError);
}

TEST(ModuleKind, CreateUsesTheKindsModuleClass) {
    Feed feed;
    auto kind = test::make_kind("Fake", {"speech"}, &feed);
    EXPECT_EQ(typeid(*kind->create()), typeid(Module));
    struct Special : Module {
        using Module::Module;
        void reset() override { Module::reset(); }
    };
    ModuleKind* k = kind.get();
    kind->module_class = [k] { return std::make_shared<Special>(*k); };
    EXPECT_EQ(typeid(*kind->create()), typeid(Special));
}

}  // namespace
}  // namespace zv
