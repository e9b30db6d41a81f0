/*
 * Checks the platform layer without touching a real desktop: key names are resolved per
 * vocabulary, RecordingOS turns calls into log lines that are compared in order, and OutputWorker
 * runs posted tasks on another thread. The last test joins these: tasks posted to the shared
 * worker call os(), which ScopedOS has pointed at a recording backend. The log accumulates, so a
 * test that starts a new expectation on the same backend clears it first.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "scripts/core/errors.h"
#include "scripts/platform/os.h"
#include "scripts/platform/output_worker.h"
#include "scripts/platform/recording_os.h"

using namespace zv::platform;
using V = KeyVocabulary;

// A name can be a key in one vocabulary and unknown in another: "pageup" is a chord name and gives
// "page_up", while "page_up" itself is a controller name and is ignored in a chord. Chord names
// match "PageUp" too, yet a single letter keeps its case, so "A" stays "A".
TEST(KeyNames, EachVocabularyHasItsOwnTable) {
    struct Case {
        V vocabulary;
        const char* name;
        const char* expected;  // key_text, or "" when the name is ignored
    };
    const Case cases[] = {
        {V::chord, "ctrl", "ctrl"},         {V::chord, "win", "cmd"},
        {V::chord, "pageup", "page_up"},    {V::chord, "PageUp", "page_up"},
        {V::chord, "volumeup", "volume_up"}, {V::chord, "\n", "enter"},
        {V::chord, "A", "A"},               {V::chord, "page_up", ""},
        {V::chord, "windows", ""},          {V::scan_code, "w", "w"},
        {V::scan_code, "space", "space"},   {V::scan_code, "up", "up"},
        {V::scan_code, "ctrlleft", "ctrl"}, {V::scan_code, "A", ""},
        {V::scan_code, "PageUp", ""},       {V::controller, "windows", "cmd"},
        {V::controller, "page_up", "page_up"}, {V::controller, "print_screen", "print_screen"},
        {V::controller, "a", "a"},          {V::controller, "A", "A"},
        {V::controller, "\xc3\xa9", "\xc3\xa9"},
    };
    for (const auto& c : cases) {
        const auto key = resolve_key(c.vocabulary, c.name);
        if (*c.expected == 0) {
            EXPECT_FALSE(key) << c.name;
        } else {
            // This has to be an ASSERT, because the next lines dereference key.
            ASSERT_TRUE(key) << c.name;
            EXPECT_EQ(key_text(*key), c.expected) << c.name;
            EXPECT_EQ(key->vocabulary, c.vocabulary);
        }
    }
}

// An unknown controller name throws where an unknown chord name is just ignored. The error's
// single part is the name as given, even when that is empty.
TEST(KeyNames, UnknownControllerNameIsAValueErrorNamingIt) {
    for (const char* name : {"tab", "Ctrl", "pageup", ""}) {
        try {
            resolve_key(V::controller, name);
            ADD_FAILURE() << name;
        } catch (const zv::ValueError& e) {
            EXPECT_EQ(e.parts(), std::vector<std::string>{name});
        }
    }
}

TEST(KeyNames, ResolvingAListFailsBeforeAnythingIsSent) {
    RecordingOS os;
    // resolve_keys runs while the argument of chord is being built, so its throw comes before
    // chord is entered and not even "alt", which precedes the bad name, is pressed.
    EXPECT_THROW(os.chord(resolve_keys(V::controller, {"alt", "tab"})), zv::ValueError);
    EXPECT_TRUE(os.log().empty());
    // The chord vocabulary drops the unknown name instead: three names give two keys.
    EXPECT_EQ(resolve_keys(V::chord, {"ctrl", "nosuchkey", "c"}).size(), 2u);
}

TEST(RecordingBackend, ChordGoesDownInOrderAndUpInReverse) {
    RecordingOS os;
    os.hotkey({"ctrl", "shift", "esc"});
    EXPECT_EQ(os.log(), (std::vector<std::string>{
                            "key_down chord:ctrl", "key_down chord:shift", "key_down chord:esc",
                            "key_up chord:esc", "key_up chord:shift", "key_up chord:ctrl"}));
    os.clear();
    os.hotkey({});
    EXPECT_TRUE(os.log().empty());
}

TEST(RecordingBackend, ChordFailingPartWayLetsUpWhatWentDown) {
    RecordingOS os;
    // Two key_downs succeed and the third throws, so "delete" leaves no line. The two held keys
    // must be let up before the error reaches the caller, or they would stay pressed.
    os.fail_key_down_after = 2;
    EXPECT_THROW(os.hotkey({"ctrl", "alt", "delete"}), zv::RuntimeError);
    EXPECT_EQ(os.log(), (std::vector<std::string>{"key_down chord:ctrl", "key_down chord:alt",
                                                  "key_up chord:alt", "key_up chord:ctrl"}));
}

TEST(RecordingBackend, CursorTruncatesTowardZeroAndMovesRelatively) {
    RecordingOS os;
    // 10.9 becomes 10 and -3.7 becomes -3, where rounding down would give -4.
    os.set_cursor(10.9, -3.7);
    EXPECT_EQ(os.cursor_position(), (Point{10, -3}));
    os.move_cursor_relative(5, -3);
    EXPECT_EQ(os.cursor_position(), (Point{15, -6}));
    // Values beyond the range of int are held at its ends; a plain conversion of such a double is
    // undefined in C++.
    os.set_cursor(1e20, -1e20);
    EXPECT_EQ(os.cursor_position(), (Point{INT_MAX, INT_MIN}));
}

TEST(RecordingBackend, ClicksArePressReleasePairs) {
    RecordingOS os;
    os.click(Button::left, 2);
    os.click(Button::right);
    EXPECT_EQ(os.log(), (std::vector<std::string>{"down left", "up left", "down left", "up left",
                                                  "down right", "up right"}));
}

TEST(RecordingBackend, FailsafeSkipsChordsInACornerUntilSwitchedOff) {
    RecordingOS os;
    // With the cursor here the three calls below are dropped without an error. Switching the
    // fail-safe off lets the same typewrite through although the cursor has not moved.
    os.cursor = {1919, 0};
    os.hotkey({"ctrl", "c"});
    os.press_key("left");
    os.typewrite("x");
    EXPECT_TRUE(os.log().empty());
    os.set_failsafe(false);
    os.typewrite("x");
    EXPECT_EQ(os.log(), std::vector<std::string>{"type x"});
    // Scan-code input never had the fail-safe.
    os.set_failsafe(true);
    os.clear();
    os.scan_key_press("w");
    EXPECT_EQ(os.log(), (std::vector<std::string>{"key_down scan:w", "key_up scan:w"}));
}

TEST(Urls, OnlyHttpAndHttpsWithoutControlCharacters) {
    const std::pair<const char*, bool> cases[] = {
        {"https://example.org/a?b=c", true}, {"HTTP://example.org", true},
        {"file:///etc/passwd", false},        {"javascript:alert(1)", false},
        {"-h", false},                        {"https://", false},
        {"https://a\nb", false},              {"", false},
    };
    for (const auto& [url, ok] : cases) EXPECT_EQ(is_openable_url(url), ok) << url;
    RecordingOS os;
    // A refused URL returns false and leaves no line in the log.
    EXPECT_FALSE(os.open_url("ftp://example.org"));
    EXPECT_TRUE(os.open_url("https://example.org"));
    EXPECT_EQ(os.log(), std::vector<std::string>{"open https://example.org"});
}

TEST(OutputWorker, RunsTasksInOrderWithoutKeepingTheCallerAndSurvivesErrors) {
    OutputWorker worker;
    std::vector<int> seen;
    std::atomic<bool> release{false};
    // This task spins until release is set, so the tasks posted after it stay queued while the
    // caller goes on.
    worker.post([&] {
        while (!release) std::this_thread::yield();
        seen.push_back(0);
    });
    for (int i = 1; i < 50; ++i) {
        // The throwing task goes in just before task 7. If the worker stopped at it, seen would
        // hold 0 to 6, seven entries instead of 50.
        if (i == 7) worker.post([] { throw zv::RuntimeError("boom"); });
        worker.post([&seen, i] { seen.push_back(i); });
    }
    // seen has no lock: the tasks cannot touch it before release is set, and it is next read after
    // drain.
    EXPECT_TRUE(seen.empty());  // the caller did not wait for the blocked first task
    release = true;
    worker.drain();
    ASSERT_EQ(seen.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(seen[i], i);
    worker.shutdown();
    // After shutdown a posted task is discarded, and drain still returns.
    worker.post([&] { seen.push_back(99); });
    worker.drain();
    EXPECT_EQ(seen.size(), 50u);
}

TEST(OutputWorker, ScopedBackendReceivesWorkerOutput) {
    auto rec = std::make_shared<RecordingOS>();
    {
        // The log is read right after this scope ends, with no drain in between, so the test
        // relies on the end of the scope waiting for both posted tasks.
        ScopedOS scoped(rec);
        output_worker().post([] { os().scan_key_down("w"); });
        output_worker().post([] { os().scan_key_up("w"); });
    }
    EXPECT_EQ(rec->log(), (std::vector<std::string>{"key_down scan:w", "key_up scan:w"}));
}
