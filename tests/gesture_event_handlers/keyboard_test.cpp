/*
 * Checks which key, click and typing events the keyboard classes send, in what order, and which
 * keys are let up when a call fails. Each test drives a Keyboard or Clicker against a RecordingOS
 * and compares its log, whose entries name the route taken: chord, controller or scan. Scan-code
 * operations are queued on an output worker shared by those objects, so the log is read only after
 * a drain. The last tests use the recorded times to check how long a press holds its key and how
 * it overlaps with a hold.
 */
#include "scripts/gesture_event_handlers/keyboard.h"

#include <gtest/gtest.h>

#include <functional>

#include "scripts/core/errors.h"
#include "scripts/gesture_event_handlers/pydirect_directx_actions.h"
#include "scripts/platform/output_worker.h"
#include "scripts/platform/recording_os.h"
#include "scripts/tools/config.h"
#include "tests/support/data_folder.h"
#include "tests/support/error_parts.h"

namespace {

using zv::platform::RecordingOS;
using zv::platform::ScopedOS;
using Log = std::vector<std::string>;

class KeyboardTest : public ::testing::Test {
protected:
    KeyboardTest() : rec(std::make_shared<RecordingOS>()), scoped(rec) {
        rec->set_library_pause(std::chrono::milliseconds(0));
    }
    // Draining first makes queued operations visible; a plain read could miss them. The drain also
    // covers the delayed up of a key_press, which the tests expect to find in the log.
    Log log() {
        zv::platform::output_worker().drain();
        return rec->log();
    }
    std::shared_ptr<RecordingOS> rec;
    ScopedOS scoped;
    // Declared last so that it is destroyed first, while the recorder is still installed: a
    // Keyboard lets its latched keys up when it goes.
    zv::keyboard::Keyboard kb;
};

TEST_F(KeyboardTest, ShortcutsUseTheirOwnVocabularies) {
    struct Case {
        const char* name;
        Log sent;
    } cases[] = {
        {"copy", {"key_down chord:ctrl", "key_down chord:c", "key_up chord:c", "key_up chord:ctrl"}},
        {"switch",
         {"key_down chord:ctrl", "key_down chord:shift", "key_down chord:tab", "key_up chord:tab",
          "key_up chord:shift", "key_up chord:ctrl"}},
        {"windows_key", {"key_down chord:cmd", "key_up chord:cmd"}},
        {"right_arrow", {"key_down chord:right", "key_up chord:right"}},
        {"right_arrow_press", {"key_down scan:right", "key_up scan:right"}},
        {"page_up", {"key_down chord:page_up", "key_up chord:page_up"}},
        {"macros",
         {"key_down chord:cmd", "key_down chord:r", "key_up chord:r", "key_up chord:cmd",
          "type cmd\n"}},
    };
    for (const auto& c : cases) {
        rec->clear();
        ASSERT_TRUE(zv::keyboard::run_shortcut(kb, c.name)) << c.name;
        EXPECT_EQ(log(), c.sent) << c.name;
    }
    // press is a method of the keyboard but not a shortcut name, and an unknown name is reported
    // by the return value, not by an exception.
    EXPECT_FALSE(zv::keyboard::run_shortcut(kb, "press"));
    EXPECT_EQ(zv::keyboard::shortcut_names().size(), 25u);
    // Keeps the list and the dispatch in step: a name that is listed but cannot be run fails here.
    for (const auto& name : zv::keyboard::shortcut_names())
        EXPECT_TRUE(zv::keyboard::run_shortcut(kb, name)) << name;
}

TEST_F(KeyboardTest, KeyCombinationReleasesInListOrder) {
    kb.key_combination({"ctrl", "c"});
    EXPECT_EQ(log(), (Log{"key_down controller:ctrl", "key_down controller:c",
                          "key_up controller:ctrl", "key_up controller:c"}));
    rec->clear();
    // "windows" is translated to the key cmd, while a single character goes out as given, with its
    // case kept.
    kb.key_combination({"windows", "A"});
    EXPECT_EQ(log(), (Log{"key_down controller:cmd", "key_down controller:A",
                          "key_up controller:cmd", "key_up controller:A"}));
    rec->clear();
    kb.key_combination({});
    EXPECT_TRUE(log().empty());
}

TEST_F(KeyboardTest, UnknownNameRefusedBeforeAnyKeyGoesDown) {
    try {
        // alt is valid and comes first, yet the log stays empty, so the whole list must be
        // resolved before the first key is sent.
        kb.key_combination({"alt", "tab"});
        FAIL() << "no error";
    } catch (const zv::ValueError& e) {
        EXPECT_EQ(e.parts(), Log{"tab"});
    }
    EXPECT_TRUE(log().empty());
}

TEST_F(KeyboardTest, BackendFailurePartWayLetsKeysUp) {
    // One key_down succeeds and the next throws: ctrl goes down, shift fails, and "a" is not
    // tried. Only ctrl is let up, since shift was never down.
    rec->fail_key_down_after = 1;
    EXPECT_THROW(kb.key_combination({"ctrl", "shift", "a"}), zv::RuntimeError);
    EXPECT_EQ(log(), (Log{"key_down controller:ctrl", "key_up controller:ctrl"}));
}

TEST_F(KeyboardTest, AKeyThatWillNotGoUpLeavesNoOtherKeyHeld) {
    struct Case {
        const char* what;
        std::function<void()> send;
        // The refused key_up is missing from the log and the remaining ones must still follow. For
        // the combination ctrl is refused, then shift and a go up; the chord and latched cases
        // release in reverse, so c and alt are the refused ones and ctrl still goes up.
        Log sent;
    } cases[] = {
        {"combination", [&] { kb.key_combination({"ctrl", "shift", "a"}); },
         {"key_down controller:ctrl", "key_down controller:shift", "key_down controller:a", "key_up controller:shift",
          "key_up controller:a"}},
        {"chord", [&] { kb.copy(); }, {"key_down chord:ctrl", "key_down chord:c", "key_up chord:ctrl"}},
        {"latched", [&] {
             kb.press(kb.special_key("ctrl"));
             kb.press(kb.special_key("alt"));
             kb.release_latched();
         },
         {"key_down controller:ctrl", "key_down controller:alt", "key_up controller:ctrl"}},
    };
    for (auto& c : cases) {
        rec->clear();
        // Index 0 refuses the first key_up of the case; -1 below switches the failure off again so
        // that later releases work.
        rec->fail_key_up_at = 0;
        EXPECT_THROW(c.send(), zv::RuntimeError) << c.what;
        EXPECT_EQ(log(), c.sent) << c.what;
        rec->fail_key_up_at = -1;
    }
}

TEST_F(KeyboardTest, LatchedModifiersGoUpWhenTheKeyFailsOrTheKeyboardGoes) {
    kb.press(kb.special_key("ctrl"));
    // The ctrl already sent counts as the one permitted key_down, so c fails. The error must still
    // end the latch, or ctrl would stay held.
    rec->fail_key_down_after = 1;
    EXPECT_THROW(kb.press("c"), zv::RuntimeError);
    EXPECT_EQ(log(), (Log{"key_down controller:ctrl", "key_up controller:ctrl"}));
    rec->fail_key_down_after = -1;

    rec->clear();
    {
        // The inner scope ends this keyboard's life with shift still latched, so the key_up in the
        // log can only come from its destruction.
        zv::keyboard::Keyboard going;
        going.press(going.special_key("shift"));
    }
    EXPECT_EQ(log(), (Log{"key_down controller:shift", "key_up controller:shift"}));
}

TEST_F(KeyboardTest, PressReleasesAndModifiersLatchUntilTheNextKey) {
    kb.press(kb.special_key("page_down"));
    EXPECT_EQ(log(), (Log{"key_down controller:page_down", "key_up controller:page_down"}));
    rec->clear();
    kb.press(kb.special_key("ctrl"));
    kb.press(kb.special_key("shift"));
    kb.press(kb.special_key("ctrl"));  // already latched
    EXPECT_EQ(log(), (Log{"key_down controller:ctrl", "key_down controller:shift"}));
    // An ordinary key ends the latch: c goes down and up first, then the modifiers go up in
    // reverse order of latching, shift before ctrl.
    kb.press("c");
    EXPECT_EQ(log(), (Log{"key_down controller:ctrl", "key_down controller:shift",
                          "key_down controller:c", "key_up controller:c",
                          "key_up controller:shift", "key_up controller:ctrl"}));
    rec->clear();
    kb.press(kb.special_key("alt"));
    kb.release_latched();
    EXPECT_EQ(log(), (Log{"key_down controller:alt", "key_up controller:alt"}));
    EXPECT_THROW(kb.press("ab"), zv::ValueError);
    // Plain text must not be a key name. Even page_down, which is in the special key table, is
    // accepted only through special_key().
    EXPECT_THROW(kb.press("tab"), zv::ValueError);
    EXPECT_THROW(kb.press("page_down"), zv::ValueError);
}

TEST_F(KeyboardTest, HotkeyAndTyping) {
    kb.hotkey_combination({"ctrl", "shift", "esc"});
    // An empty hotkey sends nothing, whereas empty typing below still sends the newline that
    // type_write appends.
    kb.hotkey_combination({});
    kb.type_write("hello world");
    kb.type_write("");
    EXPECT_EQ(log(), (Log{"key_down chord:ctrl", "key_down chord:shift", "key_down chord:esc",
                          "key_up chord:esc", "key_up chord:shift", "key_up chord:ctrl",
                          "type hello world\n", "type \n"}));
}

TEST_F(KeyboardTest, SpecialKeysTable) {
    const auto& keys = kb.special_keys();
    ASSERT_EQ(keys.size(), 26u);
    EXPECT_EQ(keys.front().first, "esc");
    EXPECT_EQ(keys.back().first, "page_down");
    EXPECT_EQ(zv::platform::key_text(kb.special_key("windows")), "cmd");
    EXPECT_THROW(kb.special_key("tab"), zv::KeyError);
}

TEST_F(KeyboardTest, ScanCodeOperationsKeepTheirOrderOnTheWorker) {
    zv::pydirect_directx_actions::Keyboard scan;
    zv::pydirect_directx_actions::Clicker clicker;
    scan.key_down("w");
    // This keyboard's key_up joins the same queue as the scan-code calls, which keeps it between
    // scan's down of w and the press of space.
    kb.key_up("w");
    scan.key_press("space");
    clicker.left_click();
    clicker.right_click();
    // The press holds space down while the clicks go out.
    EXPECT_EQ(log(), (Log{"key_down scan:w", "key_up scan:w", "key_down scan:space", "down left", "up left",
                          "down right", "up right", "key_up scan:space"}));
    rec->clear();
    clicker._click("Left");
    clicker._click("middle");
    EXPECT_EQ(log(), (Log{"down right", "up right", "down right", "up right"}));
}

TEST_F(KeyboardTest, QueuedScanCodeOperationsDoNotWaitThePauseInSeries) {
    // With the pause waited after each of them, these four would take two minutes.
    rec->set_library_pause(std::chrono::seconds(30));
    zv::pydirect_directx_actions::Keyboard scan;
    zv::pydirect_directx_actions::Clicker clicker;
    const auto start = std::chrono::steady_clock::now();
    scan.key_down("a");
    scan.key_down("d");
    scan.key_up("a");
    clicker.left_click();
    EXPECT_EQ(log(), (Log{"key_down scan:a", "key_down scan:d", "key_up scan:a", "down left", "up left"}));
    // The limit is a single pause, and the drain inside log() falls within the measured time, so
    // waiting even one full pause between operations would fail.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    scan.key_up("d");  // no key left held for the tests after this one
    // Called for its drain: the queued key_up has to run while this test's recorder is still
    // installed.
    log();
}

TEST_F(KeyboardTest, AGamePressHoldsItsKeyForTheSettingAndHoldsUpNothingElse) {
    zv::test::TempDataFolder folder;
    folder.copy_shipped("config.json");
    const double shipped = zv::pydirect_directx_actions::Keyboard().press_duration();
    EXPECT_TRUE(shipped >= 0.035 && shipped <= 0.05) << shipped;  // two frames of a 60 Hz game

    // Long enough that nothing on a busy machine comes between the posting and the up.
    const auto hold = std::chrono::milliseconds(300);
    // Must come before scan is built, because a Keyboard takes the duration at construction.
    zv::Config().get_editor().update("handlers/game_keys/press_duration", 0.3);
    zv::pydirect_directx_actions::Keyboard scan;
    zv::pydirect_directx_actions::Clicker clicker;
    scan.key_press("space");
    scan.key_down("w");
    clicker.left_click();
    scan.key_press("space");  // the same key again: after the first press's up
    scan.key_up("w");
    // While space is held, w and the click pass through. The second press of space waits, so its
    // down at index 6 follows the first press's up at index 5, even though w's up was posted after
    // it.
    EXPECT_EQ(log(), (Log{"key_down scan:space", "key_down scan:w", "down left", "up left", "key_up scan:w",
                          "key_up scan:space", "key_down scan:space", "key_up scan:space"}));
    const auto t = rec->times();
    // An ASSERT, because the indexing below would run past the end of a shorter list.
    ASSERT_EQ(t.size(), 8u);
    EXPECT_GE(t[5] - t[0], hold);
    EXPECT_GE(t[7] - t[6], hold);

    struct Case {
        zv::Value value;
        Log parts;
    } cases[] = {
        {40, {"\"handlers/game_keys/press_duration\" must be seconds from 0 to 1, not 40.0"}},
        {-0.01, {"\"handlers/game_keys/press_duration\" must be seconds from 0 to 1, not -0.01"}},
    };
    // The range is checked at construction, so building a temporary Keyboard is enough to raise
    // the error. The integer 40 is reported as 40.0.
    for (const auto& c : cases) {
        zv::Config().get_editor().update("handlers/game_keys/press_duration", c.value);
        EXPECT_EQ(zv::test::parts_of([] { zv::pydirect_directx_actions::Keyboard(); }), c.parts) << c.value.repr();
    }
}

// A user's config may map a held action and a press to one key: the hold keeps the key down
// until it ends, whichever came first, and a press alone still ends.
TEST_F(KeyboardTest, AHoldAndAPressOfOneKey) {
    zv::test::TempDataFolder folder;
    folder.copy_shipped("config.json");
    zv::Config().get_editor().update("handlers/game_keys/press_duration", 0.05);
    const zv::pydirect_directx_actions::Keyboard scan;  // after the setting: it is read here
    using Scan = zv::pydirect_directx_actions::Keyboard;
    using Step = std::function<void()>;
    // down and up are static calls; press needs the instance, which carries the duration.
    const Step down = [] { Scan::key_down("w"); }, up = [] { Scan::key_up("w"); }, press = [&] { scan.key_press("w"); };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        Log sent;       // once everything queued has run, the press's end included
        Log at_hold_end;  // after a last key up
    } cases[] = {
        {"a press during a hold", {down, press}, {"key_down scan:w", "key_down scan:w"}, {"key_up scan:w"}},
        {"a hold begun during a press", {press, down}, {"key_down scan:w", "key_down scan:w"}, {"key_up scan:w"}},
        {"a hold that ends during a press", {down, press, up},
         {"key_down scan:w", "key_down scan:w", "key_up scan:w"}, {}},
        {"a press alone", {press}, {"key_down scan:w", "key_up scan:w"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& step : c.steps) step();
        // With down then press, both downs are sent but the end of the press sends no up, because
        // the hold still owns the key. With down, press, up, the hold has ended, so the press's
        // end sends the single up.
        EXPECT_EQ(log(), c.sent);
        rec->clear();
        // Ends the hold only in cases that still have one, so the next case starts with the key
        // released.
        if (!c.at_hold_end.empty()) up();
        EXPECT_EQ(log(), c.at_hold_end);
        rec->clear();
    }
    // The press keeps its length when the hold ends during it.
    down();
    press();
    up();
    log();
    const auto t = rec->times();
    ASSERT_EQ(t.size(), 3u);
    // t[1] is the press's down and t[2] the only up. up() was queued straight after the press, yet
    // the key must stay down for the full 50 ms.
    EXPECT_GE(t[2] - t[1], std::chrono::milliseconds(50));
}

}  // namespace
