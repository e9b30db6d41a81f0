/*
 * Checks the configuration from several sides: the shipped config.json against a table of paths
 * and value kinds, the Config facade over a shared editor, and the filling in of settings that an
 * older file lacks. The first test reads the shipped data folder, while the facade tests and most
 * of the defaults tests work in a temporary folder that must be populated before a Config can be
 * made. The last test calls the fill-in function directly on small JSON values. Paths are written
 * with slashes between member names throughout, both for lookups and for the reported lists.
 */
#include "scripts/tools/config.h"

#include <gtest/gtest.h>

#include "scripts/core/errors.h"
#include "scripts/tools/config_defaults.h"
#include "scripts/tools/json_editors/json_text.h"
#include "tests/support/data_folder.h"

using zv::Config;
using zv::Value;

namespace {

// The shapes a setting can have in the table below. Ints3 is a list of exactly three integers and
// Pair a list of exactly two numbers, while Numbers and Texts leave the length open. A new kind
// also needs a case in has_kind, or each value checked against it fails.
enum class K { Bool, Int, Number, Text, Dict, Numbers, Texts, Ints3, Pair };

bool has_kind(const Value& v, K k) {
    // Tests the elements of a list one by one and rejects a value that is not a list. An empty
    // list passes, so Numbers and Texts accept []; Ints3 and Pair still refuse it because of their
    // length check.
    auto all = [&](auto pred) {
        if (!v.is_list()) return false;
        for (const auto& e : v.items())
            if (!pred(e)) return false;
        return true;
    };
    switch (k) {
        case K::Bool: return v.is_bool();
        case K::Int: return v.is_int();
        case K::Number: return v.is_number();
        case K::Text: return v.is_text();
        case K::Dict: return v.is_dict();
        case K::Numbers: return all([](const Value& e) { return e.is_number(); });
        case K::Texts: return all([](const Value& e) { return e.is_text(); });
        // The list check runs first, so size() is only asked of a list. [255, 0, 0] passes, [255,
        // 0] fails on its length.
        case K::Ints3: return all([](const Value& e) { return e.is_int(); }) && v.size() == 3;
        case K::Pair: return all([](const Value& e) { return e.is_number(); }) && v.size() == 2;
    }
    // Reached only by a K value that has no case above.
    return false;
}

// Every key the system reads from config.json, with the kind its readers expect.
const std::pair<const char*, K> kCatalogue[] = {
    {"general/calibrate_triggers/run_calibration", K::Bool},
    {"general/calibrate_triggers/selected_triggers_to_calibrate", K::Texts},
    {"general/camera/camera_nr", K::Int},
    {"general/camera/camera_w", K::Int},
    {"general/camera/camera_h", K::Int},
    {"general/view/window_name", K::Text},
    {"modules/hand/min_detection_confidence", K::Number},
    {"modules/hand/min_tracking_confidence", K::Number},
    {"modules/hand/max_num_hands", K::Int},
    {"modules/hand/position_pinch_sensitivity", K::Number},
    {"modules/hand/position_pinch_release_sensitivity", K::Number},
    {"modules/hand/position_scissor_sensitivity", K::Number},
    {"modules/hand/position_threshold_distance", K::Number},
    {"modules/hand/gestures_max_pos_queue", K::Int},
    {"modules/hand/dropout_time", K::Number},
    {"modules/head", K::Dict},
    {"modules/head/smile_widening", K::Number},
    {"modules/head/open_mouth", K::Number},
    {"modules/head/fish_face", K::Number},
    {"modules/head/raise_eyebrow", K::Number},
    {"modules/head/eyes_close", K::Number},
    {"modules/head/turn_left", K::Number},
    {"modules/head/turn_right", K::Number},
    {"modules/head/mouth_fit", K::Number},
    {"modules/head/release/smile_widening", K::Number},
    {"modules/head/release/open_mouth", K::Number},
    {"modules/head/release/fish_face", K::Number},
    {"modules/head/release/raise_eyebrow", K::Number},
    {"modules/head/release/eyes_close", K::Number},
    {"modules/head/release/turn_left", K::Number},
    {"modules/head/release/turn_right", K::Number},
    {"modules/head/gestures_max_pos_queue", K::Int},
    {"modules/head/dropout_time", K::Number},
    {"modules/head/away_time", K::Number},
    {"modules/body/ankle_visibility_threshold", K::Number},
    {"modules/body/extremity_circle_radius", K::Number},
    {"modules/body/extremity_circle_band", K::Number},
    {"modules/body/extremity_visibility_threshold", K::Number},
    {"modules/body/min_confidence_threshold", K::Number},
    {"modules/body/min_confidence_band", K::Number},
    {"modules/body/gestures_max_pos_queue", K::Int},
    {"modules/body/dropout_time", K::Number},
    {"modules/body/away_time", K::Number},
    {"modules/body/mode", K::Text},
    {"modules/eye/camera_h", K::Number},
    {"modules/eye/screen_h", K::Number},
    {"modules/eye/screen_w", K::Number},
    {"modules/eye/distance_bias", K::Number},
    {"modules/eye/x_bias", K::Number},
    {"modules/eye/x_l_coefficient", K::Number},
    {"modules/eye/x_r_coefficient", K::Number},
    {"modules/eye/x_r_y_coefficient", K::Number},
    {"modules/eye/y_coefficient", K::Number},
    {"modules/eye/y_x_coefficient", K::Number},
    {"modules/eye/ys_calibrate", K::Number},
    {"modules/eye/gestures_max_pos_queue", K::Int},
    {"modules/eye/min_x", K::Number},
    {"modules/eye/max_x", K::Number},
    {"modules/eye/min_y", K::Number},
    {"modules/eye/max_y", K::Number},
    {"modules/eye/Eye_mouse_speed", K::Number},
    {"modules/eye/num_to_denoise", K::Int},
    {"modules/speech/language", K::Text},
    {"events/click_press/frames_for_press", K::Int},
    {"events/hand_depth_click/max_duration", K::Number},
    {"events/hand_depth_click/min_distance", K::Number},
    {"events/idle_state_change/frames_for_switch", K::Int},
    {"events/palm_height_change/frames_for_switch", K::Int},
    {"events/palm_height_change/levels", K::Numbers},
    {"events/palm_height_change/level_margin", K::Number},
    {"events/scroll/frames_for_switch", K::Int},
    {"events/scroll/index_middle_distance_threshold", K::Number},
    {"events/scroll/movement_threshold", K::Number},
    {"events/zoom/frames_for_switch", K::Int},
    {"events/zoom/movement_threshold", K::Number},
    {"events/mouth_events/frames_for_press", K::Int},
    {"events/mouth_events/trigger_count", K::Int},
    {"events/mouth_events/rearm_time", K::Number},
    {"events/nose_scroll/change_direction", K::Number},
    {"events/nose_scroll/frames_for_switch", K::Int},
    {"events/nose_tracking/scaling_factor", K::Number},
    {"events/nose_tracking/nose_box_percentage_size", K::Number},
    {"events/nose_tracking/nose_box_centre_X", K::Number},
    {"events/nose_tracking/nose_box_centre_Y", K::Number},
    {"events/nose_tracking/dead_zone", K::Number},
    {"events/exercise_events/exercise_release_interval", K::Number},
    {"events/exercise_events/hold_key_down_interval", K::Number},
    {"events/exercise_events/direction_choice_time", K::Number},
    {"events/extremity_walking", K::Dict},
    {"events/extremity_walking/up_key", K::Text},
    {"events/extremity_walking/down_key", K::Text},
    {"events/extremity_walking/left_key", K::Text},
    {"events/extremity_walking/right_key", K::Text},
    {"events/gamepad_mode_keys/walking_extremities", K::Dict},
    {"events/gamepad_mode_keys/button_extremities", K::Dict},
    {"events/keyboard/landmarks", K::Texts},
    {"events/keyboard/gesture_type", K::Text},
    {"events/keyboard/single_tap_min_bound", K::Number},
    {"events/keyboard/single_tap_max_bound", K::Number},
    {"events/keyboard/hold_press_min_duration", K::Number},
    {"events/keyboard/pinch_closing_time", K::Number},
    {"events/keyboard/default_key_font_size", K::Number},
    {"events/keyboard/default_key_width", K::Int},
    {"events/keyboard/default_key_height", K::Int},
    {"events/keyboard/default_key_bg_colour", K::Ints3},
    {"events/keyboard/default_transparency", K::Number},
    {"handlers/aoi/spacing_levels", K::Numbers},
    {"handlers/mouse/smoothing", K::Int},
    {"handlers/scroll/speed", K::Number},
    {"handlers/zoom/smoothing", K::Int},
    {"handlers/zoom/speed", K::Number},
    {"handlers/touch/radius", K::Int},
    {"handlers/touch/smoothing", K::Int},
    {"handlers/pen/depth_range", K::Number},
    {"handlers/pen/max_depth", K::Number},
    {"handlers/pen/min_depth", K::Number},
    {"handlers/pen/pressure_enabled", K::Bool},
    {"handlers/eye_mode_switch/enable", K::Bool},
    {"handlers/game_keys/press_duration", K::Number},
    {"body_gestures/extremity_triggers", K::Dict},
    {"body_gestures/exercises", K::Dict},
    {"body_gestures/exercises/no_equipment", K::Dict},
    {"body_gestures/exercises/equipment", K::Dict},
    {"body_gestures/exercises/no_equipment/walking/count_to_activate", K::Int},
};

// These names are looked up twice: as they stand among the extremity triggers, and with
// "_extremity" appended in the gamepad map for walking. A name added here must therefore exist in
// both places of config.json.
const char* const kWalkingPad[] = {"left_walking", "right_walking", "up_walking", "down_walking"};
// As with the walking names, but the second lookup is in the map for the buttons.
const char* const kButtons[] = {"down_button", "right_button", "up_button", "left_button", "start_key", "quit_key"};
// The calls to one_of pass these by index, because an array does not convert to an
// initializer_list. A fifth action must be added to both calls as well, or it will be rejected.
const char* const kActions[] = {"key_press", "key_down", "left_click", "right_click"};
// The landmarks a trigger may be attached to, also passed by index in the check below.
const char* const kExtremityPoints[] = {"nose_extremity", "left_wrist_extremity", "right_wrist_extremity",
                                        "left_ankle_extremity", "right_ankle_extremity"};

// True when the value equals one of the names; the first match ends the search and an empty list
// gives false.
bool one_of(const Value& v, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (v == Value(n)) return true;
    return false;
}

}  // namespace

// Goes from single keys to the relations between them: first the kind of each value in the table,
// then whether names used in one part of the file exist in the part they refer to.
TEST(ShippedConfig, HoldsEveryCatalogueKeyWithItsKind) {
    Config config;  // the shipped data folder beside the test executable
    for (const auto& [path, kind] : kCatalogue) {
        Value v;
        // A missing key ends the test here, since there is no value to look at. A value of the
        // wrong kind is only recorded below, so one run can report several of them.
        ASSERT_NO_THROW(v = config.get_data(path)) << path;
        EXPECT_TRUE(has_kind(v, kind)) << path << " = " << v.repr();
    }
    // The mode's text is used as a member name, so it has to be one of the groups under exercises,
    // such as "no_equipment".
    EXPECT_TRUE(config.get_data("body_gestures/exercises").contains(config.get_data("modules/body/mode")));

    Value triggers = config.get_data("body_gestures/extremity_triggers");
    for (const char* name : kWalkingPad) EXPECT_TRUE(triggers.contains(Value(name))) << name;
    for (const char* name : kButtons) EXPECT_TRUE(triggers.contains(Value(name))) << name;
    // Covers each trigger in the file, not just the ten names above, so a newly shipped trigger
    // has to have the same five members.
    for (const auto& [name, t] : triggers.as_dict()) {
        SCOPED_TRACE(name.str());
        // The landmark must be text and also one of the five known points; a misspelt point would
        // pass the kind check alone.
        EXPECT_TRUE(t["landmark"].is_text() && one_of(t["landmark"], {kExtremityPoints[0], kExtremityPoints[1],
                                                                       kExtremityPoints[2], kExtremityPoints[3],
                                                                       kExtremityPoints[4]}));
        EXPECT_TRUE(has_kind(t["coordinates"], K::Pair));
        EXPECT_TRUE(t["activated"].is_bool());
        EXPECT_TRUE(one_of(t["action"], {kActions[0], kActions[1], kActions[2], kActions[3]}));
        EXPECT_TRUE(t["key"].is_text());
    }
    // The calibration selection may be empty, but each name in it must belong to an existing
    // trigger.
    for (const auto& name : config.get_data("general/calibrate_triggers/selected_triggers_to_calibrate").items())
        EXPECT_TRUE(triggers.contains(name)) << name.str();

    // Exercises are nested two deep, first by mode and then by name, so the trace reads like
    // "no_equipment/walking".
    for (const auto& [mode, exercises] : config.get_data("body_gestures/exercises").as_dict()) {
        for (const auto& [name, e] : exercises.as_dict()) {
            SCOPED_TRACE(mode.str() + "/" + name.str());
            EXPECT_TRUE(e["activated"].is_bool());
            EXPECT_TRUE(one_of(e["action"], {kActions[0], kActions[1], kActions[2], kActions[3]}));
            EXPECT_TRUE(e["key"].is_text());
            // The kind is checked first so that as_int() is only called on an integer. A count of
            // 1 passes, 0 does not.
            EXPECT_TRUE(e["count_to_activate"].is_int() && e["count_to_activate"].as_int() >= 1);
            // The loop below needs an object, so this is an ASSERT; a failure ends the whole test,
            // including the exercises not yet visited.
            ASSERT_TRUE(e["states"].is_dict());
            for (const auto& [state, s] : e["states"].as_dict()) EXPECT_TRUE(s["activated"].is_bool()) << state.str();
        }
    }

    // The gamepad key maps name the "<trigger>_extremity" gestures of the shipped triggers.
    Value walking = config.get_data("events/gamepad_mode_keys/walking_extremities");
    // Walking and button gestures are kept in separate maps, so a button name placed in the
    // walking map does not satisfy the check.
    Value buttons = config.get_data("events/gamepad_mode_keys/button_extremities");
    // For "left_walking" the member looked up is "left_walking_extremity", and its value must be
    // text.
    for (const char* name : kWalkingPad) EXPECT_TRUE(walking[std::string(name) + "_extremity"].is_text()) << name;
    for (const char* name : kButtons) EXPECT_TRUE(buttons[std::string(name) + "_extremity"].is_text()) << name;
}

// Two Config objects on the same folder must act on the same data, so a change made through one is
// seen through the other without a reload.
TEST(ConfigFacade, OneSharedEditorPerDataFolder) {
    zv::test::TempDataFolder folder;
    folder.copy_shipped("config.json");
    Config a;
    Config b;
    // Compares addresses, not contents: two editors that had merely loaded equal data would fail.
    EXPECT_EQ(&a.get_editor(), &b.get_editor());
    EXPECT_EQ(Config().get_data("general/camera/camera_nr"), Value(0));

    // Taken before the update on purpose, so that the check after it can tell a live container
    // from a snapshot.
    Value camera = Config().get_data("general/camera");
    // The new value is passed as the text "1" but must come back as the integer 1, which the next
    // two checks confirm by value and by kind.
    a.get_editor().update("general/camera/camera_nr", "1");
    EXPECT_EQ(b.get_data("general/camera/camera_nr"), Value(1));
    EXPECT_TRUE(b.get_data("general/camera/camera_nr").is_int());
    EXPECT_EQ(camera["camera_nr"], Value(1));  // the container handed out earlier is the live one

    try {
        Config().get_data("general/camera/nope");
        ADD_FAILURE();
    } catch (const zv::KeyError& e) {
        // The fixed message and the requested path are separate parts, so the test pins down where
        // the split lies as well as the wording.
        EXPECT_EQ(e.parts(), (std::vector<std::string>{"JSON path does not exist: ", "general/camera/nope"}));
    }
}

TEST(ConfigFacade, MissingFileFailsUntilItExists) {
    zv::test::TempDataFolder folder;
    // Two attempts, because the first failure must not leave anything behind that lets the second
    // one succeed or fail differently.
    for (int i = 0; i < 2; ++i) {
        try {
            Config();
            ADD_FAILURE();
        } catch (const zv::FileNotFoundError& e) {
            EXPECT_EQ(std::string(e.what()), "Missing data file: " + folder.path().string() + "/config.json");
        }
    }
    // Once the file exists the same folder has to work, so the earlier failures must not have been
    // remembered. The value 3 differs from the shipped 0, which shows that it was read from this
    // file.
    folder.write("config.json", R"({"general": {"camera": {"camera_nr": 3}}})");
    EXPECT_EQ(Config().get_data("general/camera/camera_nr"), Value(3));
}

// The program's own settings are the shipped config.json, built in.
TEST(ConfigDefaults, AreTheShippedFile) {
    // The comparison is between texts, not parsed values, so even a change of spacing or member
    // order in the shipped file must be carried over to the built-in text.
    zv::test::TempDataFolder folder;
    folder.copy_shipped("config.json");
    EXPECT_EQ(std::string(zv::shipped_config_text()), folder.read("config.json"));
}

// A config.json kept from earlier versions starts with the program's own values for what it
// lacks, says so in one line, and is left as it is on disk; its own values stay.
TEST(ConfigDefaults, OlderFilesAreFilledInMemoryOnly) {
    // Each case pairs an old file with the paths expected to be filled in, and the order counts
    // because vectors are compared. An object that is missing whole appears once under its own
    // path: "modules/head/release" stands for all of its members. The first list has 17 entries;
    // the second has the same 17 followed by two more.
    const struct {
        const char* fixture;
        std::vector<std::string> filled;
    } cases[] = {
        {"config_one_version_back.json",
         {"modules/hand/position_pinch_release_sensitivity", "modules/hand/dropout_time", "modules/head/smile_widening",
          "modules/head/mouth_fit", "modules/head/release", "modules/head/dropout_time", "modules/head/away_time",
          "modules/body/extremity_circle_band", "modules/body/extremity_visibility_threshold",
          "modules/body/min_confidence_band", "modules/body/dropout_time", "modules/body/away_time",
          "modules/speech/dictation_pause", "events/palm_height_change/level_margin", "events/mouth_events/rearm_time",
          "events/nose_tracking/dead_zone", "events/exercise_events/direction_choice_time"}},
        {"config_two_versions_back.json",
         {"modules/hand/position_pinch_release_sensitivity", "modules/hand/dropout_time", "modules/head/smile_widening",
          "modules/head/mouth_fit", "modules/head/release", "modules/head/dropout_time", "modules/head/away_time",
          "modules/body/extremity_circle_band", "modules/body/extremity_visibility_threshold",
          "modules/body/min_confidence_band", "modules/body/dropout_time", "modules/body/away_time",
          "modules/speech/dictation_pause", "events/palm_height_change/level_margin", "events/mouth_events/rearm_time",
          "events/nose_tracking/dead_zone", "events/exercise_events/direction_choice_time",
          "events/keyboard/pinch_closing_time", "handlers/game_keys"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        zv::test::TempDataFolder folder;
        folder.copy_fixture(c.fixture, "config.json");
        // Read before the Config is made, so the later comparison would notice if loading or
        // filling in wrote to the file.
        const std::string on_disk = folder.read("config.json");
        Config config;
        EXPECT_EQ(config.get_editor().filled_in(), c.filled);
        std::string names;
        // Joins the paths with a comma and a space, with nothing before the first: "a" and "b"
        // become "a, b".
        for (const auto& path : c.filled) names += (names.empty() ? "" : ", ") + path;
        // The count is the number of reported paths, not of single values, so a whole object adds
        // one. For the first case the line starts "config.json lacks 17 settings".
        EXPECT_EQ(zv::filled_in_note(config.get_editor().filled_in()),
                  "config.json lacks " + std::to_string(c.filled.size()) +
                      " settings of this version; the program's own values stand in (the file is left as it is): " +
                      names);
        EXPECT_EQ(folder.read("config.json"), on_disk);
        // This path is not listed itself; its value arrives with the filled-in
        // "modules/head/release", which shows that the object was added with its contents.
        EXPECT_EQ(config.get_data("modules/head/release/smile_widening"), Value(1.05));
        EXPECT_EQ(config.get_data("modules/head/open_mouth"), Value(0.5));  // the file's own
        // Also absent from both lists, so this value has to come from the old file too.
        EXPECT_EQ(config.get_data("handlers/pen/min_depth"), Value(-0.15));
    }
}

// Objects whose members a person names are filled only when missing whole; every other object
// member by member; a value of another kind than the default's is the file's.
TEST(ConfigDefaults, NamedMembersAreNeverAddedToAnObjectThePersonKeeps) {
    // The defaults hold one example of each situation. The person's "left" trigger keeps its key
    // "q" and "right" is not added, while the absent "exercises" is taken over whole. An empty
    // "walking_extremities" counts as present and stays empty, but its missing neighbour
    // "button_extremities" is added. "zoom" is an ordinary object, so it keeps speed 5 and gains
    // smoothing 2. The number 0.5 stays where the default has an object.
    const Value defaults = zv::json_loads(R"({
        "body_gestures": {"extremity_triggers": {"left": {"key": "a"}, "right": {"key": "b"}},
                          "exercises": {"no_equipment": {"squat": {}}}},
        "events": {"gamepad_mode_keys": {"walking_extremities": {"up": "w"}, "button_extremities": {"b": "x"}},
                   "zoom": {"speed": 1, "smoothing": 2}},
        "modules": {"head": {"release": {"smiling": 0.3}}}})");
    // Not const, because the call below fills in this very value and returns only the paths it
    // added.
    Value settings = zv::json_loads(R"({
        "body_gestures": {"extremity_triggers": {"left": {"key": "q"}}},
        "events": {"gamepad_mode_keys": {"walking_extremities": {}}, "zoom": {"speed": 5}},
        "modules": {"head": {"release": 0.5}}})");
    // Just three paths are reported; "right" and the members of "release" must not appear, since
    // nothing was added there.
    EXPECT_EQ(zv::fill_in_settings(settings, defaults),
              (std::vector<std::string>{"body_gestures/exercises", "events/gamepad_mode_keys/button_extremities",
                                        "events/zoom/smoothing"}));
    // Comparing the whole result also catches a change that was made but not reported in the list
    // above.
    EXPECT_EQ(settings, zv::json_loads(R"({
        "body_gestures": {"extremity_triggers": {"left": {"key": "q"}}, "exercises": {"no_equipment": {"squat": {}}}},
        "events": {"gamepad_mode_keys": {"walking_extremities": {}, "button_extremities": {"b": "x"}},
                   "zoom": {"speed": 5, "smoothing": 2}},
        "modules": {"head": {"release": 0.5}}})"));
}
