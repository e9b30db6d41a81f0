#include "scripts/gesture_event_handlers/in_air_keyboard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "scripts/core/errors.h"
#include "scripts/gesture_event_handlers/keyboard.h"
#include "scripts/gesture_event_handlers/transcription.h"
#include "scripts/platform/output_worker.h"
#include "scripts/platform/recording_os.h"
#include "scripts/tools/config.h"
#include "scripts/tools/display_element.h"
#include "scripts/tools/view.h"
#include "tests/support/data_folder.h"
#include "tests/support/error_parts.h"

namespace zv {
namespace {

using Log = std::vector<std::string>;

class FakeRecogniser : public Recogniser {
public:
    bool get_is_running() override { return running; }
    void start() override { running = true; }
    void end() override { running = false; }
    void connect_to_writer(std::shared_ptr<TextWriter> w) override { writer = std::move(w); }
    void disconnect_from_writer() override { writer.reset(); }
    bool running = false;
    std::shared_ptr<TextWriter> writer;
};

// The keyboard of tests/fixtures/in_air_keyboard on a recording backend. The preview is 512 x
// 256 pixels, so that fingertip fractions of whole pixels are exact.
class InAirKeyboardTest : public ::testing::Test {
protected:
    InAirKeyboardTest() : scoped(rec) {
        rec->set_library_pause(std::chrono::milliseconds(0));
        folder.copy_fixture("in_air_keyboard/config.json", "config.json");
        folder.copy_fixture("in_air_keyboard/in_air_keyboard.json", "in_air_keyboard.json");
        set_recogniser_factory([this] { return recogniser; });
    }
    ~InAirKeyboardTest() override { set_recogniser_factory(nullptr); }

    InAirKeyboard& keys() {
        if (!in_air) in_air = std::make_unique<InAirKeyboard>(view, kb, transcriber, [this] { return now; });
        return *in_air;
    }
    // The pinch measure of open fingers and of a pinch.
    static constexpr double kOpen = 0.3, kClosed = 0.03;
    static Fingertip tip(double px, double py, const std::string& finger = "index", double pinch = kOpen) {
        return Fingertip{px / 512.0, py / 256.0, finger + "_tip", pinch};
    }
    // One frame of the hover event, a frame after the last, with the dominant hand's index
    // finger at (px, py).
    void at(double px, double py, double pinch = kOpen) {
        now += kFrame;
        keys().key_selection({{"dom_hand", {tip(px, py, "index", pinch)}}});
    }
    // One frame in which the index click has been held t seconds.
    void held(double t, double px, double py) {
        keys().click("dom_hand", "index_pinch", t);
        at(px, py, kClosed);
    }
    // Frames at 30 a second of the dominant hand's index fingertip: over (px, py), or unseen.
    static constexpr double kFrame = 1.0 / 30;
    void frames(int n, double px, double py, double pinch = kOpen) {
        for (int i = 0; i < n; ++i) at(px, py, pinch);
    }
    void unseen(int n) {
        for (int i = 0; i < n; ++i) {
            now += kFrame;
            keys().key_selection({});
        }
    }
    // The index pinch shows in the next frame, over (px, py), and is held there into the tap
    // window; what it typed. The release is the caller's.
    std::string pinch(double px, double py) {
        for (int i = 0; i < 3; ++i) {
            held(i * kFrame, px, py);
        }
        std::string typed;
        for (const std::string& line : sent())
            if (line.rfind("key_down controller:", 0) == 0) typed += line.substr(20);
        return typed;
    }
    // The next frame sees the fingertip at (px, py), then the pinch ends.
    void release_at(double px, double py) {
        at(px, py);
        keys().release("dom_hand", "index_pinch");
    }
    InAirKeyboardElement& element() const {
        return *dynamic_cast<InAirKeyboardElement*>(view.element("in_air_keyboard_element"));
    }
    static Log texts(const Value& buttons) {
        Log out;
        for (const Value& b : buttons.items()) out.push_back(b["text"].as_text());
        return out;
    }
    Log hovered() const { return texts(element().hovered_keys); }
    Log clicked() const { return texts(element().clicked_keys); }
    Log sent() {
        platform::output_worker().drain();
        Log log = rec->log();
        rec->clear();
        return log;
    }

    test::TempDataFolder folder;
    std::shared_ptr<platform::RecordingOS> rec = std::make_shared<platform::RecordingOS>();
    platform::ScopedOS scoped;
    View view{View::Settings{256, 512, "test"}, true, true};
    std::shared_ptr<keyboard::Keyboard> kb = std::make_shared<keyboard::Keyboard>();
    std::shared_ptr<Transcriber> transcriber = std::make_shared<Transcriber>(&view);
    std::shared_ptr<FakeRecogniser> recogniser = std::make_shared<FakeRecogniser>();
    std::unique_ptr<InAirKeyboard> in_air;
    double now = 100.0;  // the keyboard's clock, seconds
};

const Log kTypedA{"key_down controller:a", "key_up controller:a"};

TEST_F(InAirKeyboardTest, LoadsSettingsAndBuildsTheFirstLayout) {
    const KeyboardLoader& loader = keys().loader();
    EXPECT_EQ(loader.gesture_type, "_pinch");
    EXPECT_EQ(loader.landmarks, (Log{"index", "middle"}));
    EXPECT_EQ(loader.holdable_special_keys, std::set<std::string>{"bksp"});
    EXPECT_EQ(loader.current_keyboard_layout.front(), "a");
    EXPECT_EQ(keys().state("off_hand", "middle_pinch").counter, 0);
    EXPECT_THROW(keys().state("off_hand", "ring_pinch"), KeyError);

    const auto& layout = keys().layout();
    EXPECT_EQ(layout.buttons.size(), 12u);
    const Button& b = *layout.buttons.at({85.0, 25.0});
    EXPECT_EQ(b.text, "b");
    EXPECT_EQ(b.get_position(), (std::pair<int, int>{60, 0}));
    EXPECT_EQ(b.get_size(), (std::pair<int, int>{50, 50}));  // the configured defaults
    EXPECT_EQ(b.bg_colour, (std::array<int, 3>{1, 2, 3}));
    EXPECT_EQ(b.font_size, 1.0);
    EXPECT_EQ(layout.buttons.at({115.0, 85.0})->text, " ");
    EXPECT_EQ(layout.buttons.at({405.0, 80.0})->text, "1");
    // The overlay gets the buttons in layout order, each as its own dict.
    const Value& published = layout.published;
    EXPECT_EQ(published.as_dict().items().front().first.repr(), "(25.0, 25.0)");
    EXPECT_TRUE(published.as_dict().at(Value::tuple({85.0, 25.0})).same_container(b.value()));
}

TEST_F(InAirKeyboardTest, APinchClosingTimeOutsideASecondIsRefused) {
    for (const double value : {-0.1, 5.0, std::nan("")}) {
        Config().get_editor().update("events/keyboard/pinch_closing_time", value);
        in_air.reset();
        try {
            keys();
            ADD_FAILURE() << value << " was taken";
        } catch (const ValueError& e) {
            EXPECT_EQ(std::string(e.what()), "\"events/keyboard/pinch_closing_time\" must be seconds from 0 to 1, not " +
                                                 Value(value).repr());
        }
    }
}

TEST_F(InAirKeyboardTest, CentreTables) {
    keys().switch_keyboard_layout("centres");
    const auto& layout = keys().layout();
    // p: x 10 width 55; q: x 10 width 50; r: x 0 width 70.
    EXPECT_EQ(layout.button_x_coords, (std::vector<double>{35.0, 35.0, 37.5}));
    EXPECT_EQ(layout.button_y_coords.at(35.0), (std::vector<double>{125.0, 225.0}));
    EXPECT_EQ(layout.button_y_coords.at(37.5), (std::vector<double>{25.0}));

    // Keys with one centre: the later one is the button there, both centres stay in the lists.
    keys().switch_keyboard_layout("same");
    const auto& same = keys().layout();
    EXPECT_EQ(same.buttons.size(), 1u);
    EXPECT_EQ(same.button_x_coords, (std::vector<double>{25.0, 25.0, 25.0}));
    EXPECT_EQ(same.button_y_coords.at(25.0).size(), 3u);
    EXPECT_EQ(same.published.size(), 1u);
    EXPECT_TRUE(same.published.as_dict().items().front().second.same_container(same.buttons.begin()->second->value()));
}

TEST_F(InAirKeyboardTest, ClosestValueAndBoundary) {
    const std::vector<double> columns{25.0, 85.0, 145.0};
    const std::pair<double, double> cases[] = {
        {55.0, 25.0}, {55.5, 85.0}, {-10.0, 25.0}, {1000.0, 145.0}, {85.0, 85.0}, {115.0, 85.0}, {116.0, 145.0},
    };
    for (const auto& [num, expected] : cases) EXPECT_EQ(InAirKeyboard::find_closest_value(num, columns), expected) << num;
    EXPECT_EQ(InAirKeyboard::find_closest_value(-3.0, {7.0}), 7.0);

    const Button& a = *keys().layout().buttons.at({25.0, 25.0});
    EXPECT_TRUE(InAirKeyboard::check_if_inside_button_boundary({0.0, 0.0}, a));
    EXPECT_TRUE(InAirKeyboard::check_if_inside_button_boundary({50.0, 50.0}, a));
    EXPECT_FALSE(InAirKeyboard::check_if_inside_button_boundary({50.5, 25.0}, a));
    EXPECT_FALSE(InAirKeyboard::check_if_inside_button_boundary({25.0, 50.5}, a));

    auto candidate = [&](double px, double py) { return keys().get_closest_key(tip(px, py)).second->text; };
    // Outside every key, the nearest column of centres, then the nearest row in it.
    EXPECT_EQ(candidate(55, 55), "a");     // halfway between columns and rows: left, then upper
    EXPECT_EQ(candidate(-40, 300), "c");   // beyond the left and the bottom
    EXPECT_EQ(candidate(900, -5), "ctrl");  // beyond the right and the top
    EXPECT_EQ(keys().get_closest_key(tip(256, 128)).first, (std::pair<double, double>{256.0, 128.0}));
    // Inside a key, that key: also on the end of a wide key that lies nearer another column.
    EXPECT_EQ(candidate(62, 85), " ");
    EXPECT_EQ(candidate(170, 110), " ");
    // Where keys overlap, the one drawn on top.
    keys().switch_keyboard_layout("overlap");
    EXPECT_EQ(candidate(60, 25), "v");
    EXPECT_EQ(candidate(49, 25), "o");
}

TEST_F(InAirKeyboardTest, HoverIsPublishedEveryFrame) {
    keys().key_selection({});
    EXPECT_EQ(element().buttons.size(), 12u);
    EXPECT_TRUE(hovered().empty());
    EXPECT_FALSE(element().ask_qola.truthy());
    keys().key_selection({{"dom_hand", {tip(25, 25), tip(85, 25, "middle")}}, {"off_hand", {tip(25, 25)}}});
    EXPECT_EQ(hovered(), (Log{"a", "b"}));
    at(55, 25);  // in the gap: nothing hovered
    EXPECT_TRUE(hovered().empty());
    EXPECT_TRUE(sent().empty());
}

TEST_F(InAirKeyboardTest, TapPerformsTheRememberedKeyOnceWhileHeld) {
    at(25, 25);  // inactive over a: a is remembered
    EXPECT_EQ(keys().state("dom_hand", "index_pinch").last_key->text, "a");
    held(0.0, 25, 25);  // typed in the first frame that shows the pinch
    EXPECT_EQ(sent(), kTypedA);
    EXPECT_EQ(clicked(), Log{"a"});
    held(0.3, 25, 25);  // still in the window: shown as clicked, not typed again
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(clicked(), Log{"a"});
    held(0.6, 25, 25);  // between the window and a hold
    EXPECT_TRUE(sent().empty());
    EXPECT_TRUE(clicked().empty());

    // Each new pinch taps again, also the same key.
    keys().release("dom_hand", "index_pinch");
    EXPECT_FALSE(keys().state("dom_hand", "index_pinch").time_held.has_value());
    frames(3, 25, 25);
    held(0.0, 25, 25);
    EXPECT_EQ(sent(), kTypedA);
    keys().release("dom_hand", "index_pinch");
    frames(3, 85, 25);
    held(0.0, 85, 25);
    EXPECT_EQ(sent(), (Log{"key_down controller:b", "key_up controller:b"}));
}

TEST_F(InAirKeyboardTest, DriftKeepsTheRememberedKey) {
    frames(10, 25, 25);
    held(0.0, 55, 25);  // shown over the gap: a is typed all the same
    EXPECT_EQ(sent(), kTypedA);
    held(kFrame, 85, 25);  // drifting on over b types nothing more
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(hovered(), Log{"b"});
    EXPECT_EQ(clicked(), Log{"a"});
}

// 30 frames a second. The fingertip moves over the keys and comes to rest; the fingers close
// over some frames, which swings the fingertip, and the pinch shows in the frame after. The key
// typed is the one under the fingertip at the last frame whose measure was still open.
TEST_F(InAirKeyboardTest, APinchTypesTheKeyTheFingertipWasOverWhenTheFingersBeganToClose) {
    struct Frame {
        double px, py, pinch;
    };
    const struct {
        const char* what;
        std::vector<Frame> before;  // the frames before the one that shows the pinch
        double shown_px, shown_py;
        std::string typed;
    } cases[] = {
        {"rests on a, swings onto b while closing",
         {{25, 25, kOpen}, {25, 25, kOpen}, {35, 25, 0.2}, {55, 25, 0.12}, {75, 25, 0.08}}, 85, 25, "a"},
        {"arrives on b with no rest and closes at once",
         {{25, 25, kOpen}, {55, 25, kOpen}, {85, 25, kOpen}, {85, 40, 0.2}, {85, 60, 0.1}}, 85, 85, "b"},
        {"passes over a and b on the way to c, rests there",
         {{25, 25, kOpen}, {85, 25, kOpen}, {25, 85, kOpen}, {25, 85, kOpen}, {25, 95, 0.15}}, 25, 110, "c"},
        {"trembling open measure: the latest still open frame",
         {{25, 25, 0.31}, {85, 25, 0.29}, {85, 25, 0.3}, {85, 25, 0.295}, {85, 40, 0.12}}, 85, 60, "b"},
        {"over the gap when the fingers began to close: the first key it came onto",
         {{25, 25, kOpen}, {55, 25, kOpen}, {70, 25, 0.2}, {85, 25, 0.1}}, 85, 40, "b"},
        {"closing slower than the closing time: about where it was 0.25 s before the pinch showed",
         {{25, 25, kOpen}, {25, 25, 0.28}, {25, 25, 0.26}, {25, 25, 0.24}, {25, 25, 0.22}, {25, 25, 0.2},
          {25, 25, 0.18}, {85, 25, 0.16}, {85, 25, 0.14}, {85, 25, 0.12}, {85, 25, 0.1}},
         85, 25, "a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        in_air.reset();
        for (const Frame& f : c.before) frames(1, f.px, f.py, f.pinch);
        held(0.0, c.shown_px, c.shown_py);
        std::string typed;
        for (const std::string& line : sent())
            if (line.rfind("key_down controller:", 0) == 0) typed += line.substr(20);
        EXPECT_EQ(typed, c.typed);
    }
}

// The hand is lost for some frames: unseen frames tell nothing of where the fingers began to close.
TEST_F(InAirKeyboardTest, APinchAfterTheFingertipWasLostTypesTheKeyItWasOverThen) {
    for (const int gap : {1, 2, 4, 6, 15, 30}) {
        SCOPED_TRACE(std::to_string(gap) + " frames lost");
        // Resting open on c, lost, then seen again on b, open for 3 frames, and closing.
        in_air.reset();
        frames(15, 25, 85);
        unseen(gap);
        frames(3, 85, 25);
        frames(1, 85, 40, 0.15);
        EXPECT_EQ(pinch(85, 60), "b");
        keys().release("dom_hand", "index_pinch");
        // Resting open on c, closing as the hand is lost, seen again pinched over b: c.
        in_air.reset();
        frames(15, 25, 85);
        unseen(std::min(gap, 2));
        EXPECT_EQ(pinch(25, 110), "c");
        keys().release("dom_hand", "index_pinch");
        // On its way over a when lost, seen again already closing over b: b.
        in_air.reset();
        frames(3, 25, 25);
        frames(2, 60, 25);
        unseen(gap);
        frames(1, 85, 25, 0.2);
        frames(1, 85, 30, 0.12);
        EXPECT_EQ(pinch(85, 40), "b");
        keys().release("dom_hand", "index_pinch");
    }
}

// Closing swings the fingertip down 220 px for each unit the measure falls, as a hand does: a
// fingertip resting low on a key is over the next row, or the gap before it, by the first frame the
// measure has fallen in.
class SwingingFingertip : public InAirKeyboardTest {
protected:
    static constexpr double kSwing = 220;
    // One frame with the fingers as open as `pinch`, the open fingertip over (px, py).
    void swung(double px, double py, double pinch) { at(px, py + kSwing * (kOpen - pinch), pinch); }
    // Fingers closing from `from` over `frames` frames, each smoother than the last at its ends;
    // the pinch shows in the frame after (held into the tap window). What it typed.
    std::string close(double px, double py, int frames, double from = kOpen) {
        for (int i = 1; i < frames; ++i) {
            const double u = static_cast<double>(i) / frames;
            swung(px, py, from + (kClosed - from) * u * u * (3 - 2 * u));
        }
        for (int i = 0; i < 3; ++i) {
            keys().click("dom_hand", "index_pinch", i * kFrame);
            swung(px, py, kClosed);
        }
        std::string typed;
        for (const std::string& line : sent())
            if (line.rfind("key_down controller:", 0) == 0) typed += line.substr(20);
        return typed;
    }
    void opening(double px, double py, double to) {
        keys().release("dom_hand", "index_pinch");
        for (double pinch : {0.1, to, to, to}) swung(px, py, pinch);
    }
};

TEST_F(SwingingFingertip, AFingertipAnywhereOnAKeyTypesIt) {
    // a is 50 px square from the corner, c below it from y 60, b to its right from x 60.
    for (const int closing : {3, 4, 5, 6}) {
        for (const auto& [dx, dy] : {std::pair{0, 14}, {0, 22}, {16, 16}, {-15, 15}, {22, 0}, {0, -22}}) {
            SCOPED_TRACE(std::to_string(closing) + " frames closing, " + std::to_string(dx) + ", " +
                         std::to_string(dy) + " px from a's centre");
            in_air.reset();
            frames(6, 25 + dx, 25 + dy);
            EXPECT_EQ(close(25 + dx, 25 + dy, closing), "a");
        }
    }
}

// The look-back counts frames: the frame loop of a busy machine may stall a second between two.
TEST_F(SwingingFingertip, ATapAfterAStallTypesItsKey) {
    for (const double stall : {0.3, 1.0}) {
        for (int seen_closing = 0; seen_closing <= 2; ++seen_closing) {
            SCOPED_TRACE(std::to_string(stall) + " s stall, then " + std::to_string(seen_closing) +
                         " frames of the close before the pinch shows");
            in_air.reset();
            frames(10, 25, 39);
            now += stall;
            for (int i = 1; i <= seen_closing; ++i) swung(25, 39, kOpen - 0.08 * i);
            EXPECT_EQ(close(25, 39, 1), "a");
        }
    }
}

// A double letter: the fingers open again only part way before the second tap, and the fingertip
// they swung onto the next row is swung back as far as the first tap's opening.
TEST_F(SwingingFingertip, ADoubleLetterTypesItsKeyTwice) {
    for (const double reopened : {0.14, 0.2}) {
        SCOPED_TRACE("re-opened to " + std::to_string(reopened));
        in_air.reset();
        frames(6, 25, 35);
        std::string typed = close(25, 35, 3);
        opening(25, 35, reopened);
        EXPECT_NE(hovered(), Log{"a"});
        typed += close(25, 35, 3, reopened);
        opening(25, 35, reopened);
        typed += close(25, 35, 4, reopened);
        EXPECT_EQ(typed, "aaa");
    }
    // Long after the release the fingers' own opening is how they are held: the key under the
    // fingertip.
    in_air.reset();
    frames(6, 25, 35);
    std::string typed = close(25, 35, 3);
    opening(25, 35, 0.14);
    for (int i = 0; i < 30; ++i) swung(25, 35, 0.14);
    EXPECT_EQ(typed + close(25, 35, 3, 0.14), "ac");
}

// Typing "ab" fast at 30 frames a second: the fingertip lingers on a for a frame or two as the
// fingers open, then moves to b, and the next pinch shows 0.17 to 0.6 s after the release. Resting
// on a types a again.
TEST_F(InAirKeyboardTest, FastTypingTypesTheNextKeyNotTheOneJustTyped) {
    for (const int lingering : {0, 1, 2}) {
        for (int next = 5; next <= 18; ++next) {
            for (const double second : {85.0, 25.0}) {
                SCOPED_TRACE("lingering " + std::to_string(lingering) + " frames, next pinch " + std::to_string(next) +
                             " frames after the release over " + (second == 85 ? "b" : "a"));
                in_air.reset();
                frames(10, 25, 25);
                std::string typed = pinch(25, 25);
                release_at(25, 25);
                // Opening on a, then open over the next key, then two frames of closing.
                frames(lingering, 25, 25, 0.2);
                frames(next - 3 - lingering, second, 25);
                frames(1, second, 35, 0.2);
                frames(1, second, 45, 0.12);
                typed += pinch(second, 55);
                EXPECT_EQ(typed, second == 85 ? "ab" : "aa");
            }
        }
    }
}

// A pinch that begins off the keys types no key the fingertip passed over before; a key it came
// onto before the pinch shows, it types.
TEST_F(InAirKeyboardTest, APinchBegunOffTheKeysTypesNoKeyFromBeforeIt) {
    const struct {
        const char* what;
        std::function<void()> before_pinch;
        double pinch_x, pinch_y;
        std::string typed;
    } cases[] = {
        {"slides onto b as it closes", [&] { frames(2, 85, 25); }, 85, 25, "b"},
        {"slides onto b after it shows", [] {}, 256, 200, ""},
        {"in the gap between a and b", [&] { frames(10, 55, 25); }, 55, 25, ""},
        {"off the keys after a long dropout", [&] { unseen(30); frames(10, 256, 200); }, 256, 200, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        in_air.reset();
        frames(15, 25, 25);  // a hovered long before
        frames(10, 256, 200);
        c.before_pinch();
        EXPECT_EQ(pinch(c.pinch_x, c.pinch_y), c.typed);
        // Sliding on during the tap window types nothing either.
        for (int i = 0; i < 3; ++i) {
            held(0.1 + i * kFrame, 85, 25);
        }
        EXPECT_TRUE(sent().empty());
    }
}

TEST_F(InAirKeyboardTest, EveryShippedKeyIsSelectedAllOverItsRectangle) {
    folder.copy_shipped("config.json");
    folder.copy_shipped("in_air_keyboard.json");
    View preview{View::Settings{480, 640, "test"}, true, true};
    InAirKeyboard shipped(preview, kb, transcriber);
    auto hovered_at = [&](double px, double py) {
        shipped.key_selection({{"dom_hand", {Fingertip{px / 640, py / 480, "index_tip"}}}});
        return texts(dynamic_cast<InAirKeyboardElement*>(preview.element("in_air_keyboard_element"))->hovered_keys);
    };
    size_t keys_seen = 0;
    for (const auto& [layout, names] : shipped.loader().keyboard_layouts) {
        shipped.switch_keyboard_layout(layout);
        for (const ButtonPtr& key : shipped.layout().drawn) {
            ++keys_seen;
            // A grid over the whole rectangle, edges included (a hair inside, for the round trip
            // through frame fractions).
            int missed = 0, points = 0;
            for (int i = 0; i <= 20; ++i) {
                for (int j = 0; j <= 10; ++j) {
                    const double px = key->x + std::clamp(i / 20.0 * key->width, 1e-6, key->width - 1e-6);
                    const double py = key->y + std::clamp(j / 10.0 * key->height, 1e-6, key->height - 1e-6);
                    ++points;
                    if (hovered_at(px, py) != Log{key->text}) ++missed;
                }
            }
            EXPECT_EQ(missed, 0) << layout << " key " << Value(key->text).repr() << ": " << missed << " of "
                                 << points << " points select something else";
        }
    }
    EXPECT_EQ(keys_seen, 48u + 47u);
    // The space bar where the nearest column of centres is another key's.
    EXPECT_EQ(hovered_at(230, 365), Log{" "});
    EXPECT_TRUE(hovered_at(97.5, 145).empty());  // between 1 and 2
    EXPECT_TRUE(sent().empty());
}

TEST_F(InAirKeyboardTest, HeldKeysRepeatOncePerFrame) {
    at(25, 25);
    held(0.0, 25, 25);  // the tap
    EXPECT_EQ(sent(), kTypedA);
    held(0.9, 25, 25);
    held(1.0, 25, 25);
    EXPECT_EQ(sent(), (Log{"key_down controller:a", "key_up controller:a", "key_down controller:a",
                           "key_up controller:a"}));
    held(1.1, 345, 25);  // over a link key, which does not repeat: the repeats pause
    EXPECT_TRUE(sent().empty());
    held(1.2, 85, 25);  // over another key without action: a again, not b
    EXPECT_EQ(sent(), kTypedA);

    // A holdable action key repeats its action; another action key performs only its tap.
    keys().release("dom_hand", "index_pinch");
    at(285, 25);
    held(0.0, 285, 25);
    held(0.9, 285, 25);
    EXPECT_EQ(sent(), (Log{"key_down controller:backspace", "key_up controller:backspace",
                           "key_down controller:backspace", "key_up controller:backspace"}));
    keys().release("dom_hand", "index_pinch");
    at(285, 85);
    held(0.0, 285, 85);
    held(0.9, 285, 85);
    held(1.0, 285, 85);
    EXPECT_EQ(sent(), (Log{"key_down controller:ctrl", "key_down controller:c", "key_up controller:ctrl",
                           "key_up controller:c"}));
}

TEST_F(InAirKeyboardTest, ActionKeysRememberedBeforeAHoldDoNotRepeat) {
    // The tap opens the link; holding on over a letter must not open it on every frame.
    at(345, 25);
    held(0.0, 345, 25);
    held(0.9, 25, 25);
    held(1.0, 25, 25);
    EXPECT_EQ(sent(), Log{"open https://example.org"});
}

TEST_F(InAirKeyboardTest, OneKeyClickedByTwoFingersIsPerformedOnce) {
    keys().key_selection({{"dom_hand", {tip(25, 25), tip(30, 30, "middle")}}, {"off_hand", {tip(20, 20)}}});
    now += kFrame;
    keys().click("dom_hand", "index_pinch", 0.0);
    keys().click("dom_hand", "middle_pinch", 0.0);
    keys().click("off_hand", "index_pinch", 0.0);
    keys().key_selection({{"dom_hand", {tip(25, 25, "index", kClosed), tip(30, 30, "middle", kClosed)}},
                          {"off_hand", {tip(20, 20, "index", kClosed)}}});
    EXPECT_EQ(sent(), kTypedA);
    EXPECT_EQ(clicked(), Log{"a"});
}

TEST_F(InAirKeyboardTest, CapsLockAndLayouts) {
    at(225, 25);
    held(0.0, 225, 25);  // caps on: published from the next frame
    EXPECT_TRUE(keys().caps_lock());
    EXPECT_EQ(keys().layout().buttons.at({25.0, 25.0})->text, "A");
    EXPECT_EQ(keys().layout().buttons.at({225.0, 25.0})->text, "caps");
    EXPECT_EQ(keys().layout().buttons.at({405.0, 80.0})->text, "1");
    keys().release("dom_hand", "index_pinch");
    at(25, 25);
    EXPECT_EQ(texts(Value::list({element().buttons.as_dict().items().front().second})), Log{"A"});
    held(0.0, 25, 25);
    EXPECT_EQ(sent(), (Log{"key_down controller:A", "key_up controller:A"}));

    // The layout key switches; caps lock holds in the new layout.
    keys().release("dom_hand", "index_pinch");
    at(225, 85);
    held(0.0, 225, 85);
    EXPECT_EQ(keys().loader().current_keyboard_layout, (Log{"x", "1", "abc"}));
    EXPECT_EQ(keys().layout().buttons.at({25.0, 25.0})->text, "X");
    keys().toggle_caps_lock();
    EXPECT_EQ(keys().layout().buttons.at({25.0, 25.0})->text, "x");

    EXPECT_EQ(test::parts_of([&] { keys().switch_keyboard_layout("nope"); }), Log{"Unknown keyboard layout"});
    EXPECT_EQ(keys().loader().current_keyboard_layout, (Log{"x", "1", "abc"}));
    EXPECT_FALSE(keys().caps_lock());
}

TEST_F(InAirKeyboardTest, ModifierKeysLatchUntilTheNextKeyOrClear) {
    auto tap = [&](double px, double py) {
        keys().release("dom_hand", "index_pinch");
        at(px, py);
        held(0.0, px, py);
    };
    tap(405, 25);  // ctrl
    tap(115, 85);  // the space key types " "
    EXPECT_EQ(sent(), (Log{"key_down controller:ctrl", "key_down controller: ", "key_up controller: ",
                           "key_up controller:ctrl"}));
    tap(405, 25);
    keys().clear_keyboard_keys();
    EXPECT_EQ(sent(), (Log{"key_down controller:ctrl", "key_up controller:ctrl"}));
    EXPECT_EQ(element().buttons.size(), 0u);
    EXPECT_TRUE(element().hovered_keys.items().empty());
    // The keyboard itself is unchanged: the next frame shows it whole again.
    at(25, 25);
    EXPECT_EQ(element().buttons.size(), 12u);
}

TEST_F(InAirKeyboardTest, DictationToggles) {
    at(345, 85);
    held(0.0, 345, 85);
    EXPECT_TRUE(keys().ask_qola_is_running());
    EXPECT_TRUE(recogniser->writer != nullptr);
    EXPECT_FALSE(element().ask_qola.truthy());  // published from the next frame on
    at(345, 85);
    EXPECT_TRUE(element().ask_qola.truthy());
    keys().clear_keyboard_keys();
    EXPECT_FALSE(element().ask_qola.truthy());
    EXPECT_TRUE(keys().ask_qola_is_running());  // clearing leaves dictation alone
    keys().speech_to_text();
    EXPECT_FALSE(keys().ask_qola_is_running());
    EXPECT_TRUE(recogniser->writer == nullptr);
}

TEST_F(InAirKeyboardTest, FailingLinksAndDictationPrintOneLineAndNeverRaise) {
    rec->launch_result = false;
    set_recogniser_factory(nullptr);
    testing::internal::CaptureStdout();
    at(345, 25);
    held(0.0, 345, 25);
    keys().release("dom_hand", "index_pinch");
    at(345, 85);
    held(0.0, 345, 85);
    keys().open_link("ftp://example.org");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Could not open the link https://example.org\n"
              "No speech recogniser is available\n"
              "Refused to open a link that is not http or https: ftp://example.org\n");
    EXPECT_FALSE(keys().ask_qola_is_running());
    EXPECT_EQ(sent(), Log{"open https://example.org"});

    // A key the system fails to send is reported and the frame goes on.
    rec->fail_key_down_after = 0;
    testing::internal::CaptureStdout();
    keys().release("dom_hand", "index_pinch");
    at(25, 25);
    EXPECT_NO_THROW(held(0.0, 25, 25));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("In-air keyboard: the key 'a' failed: "), std::string::npos);
}

TEST_F(InAirKeyboardTest, ShippedFileLoads) {
    folder.copy_shipped("config.json");
    folder.copy_shipped("in_air_keyboard.json");
    ASSERT_NO_THROW(keys());
    EXPECT_EQ(keys().layout().buttons.size(), 48u);
    keys().switch_keyboard_layout("symbols");
    EXPECT_EQ(keys().layout().buttons.size(), 47u);
}

// Every fault of the file shows when the keyboard is built, naming the key.
TEST_F(InAirKeyboardTest, TheFileIsCheckedWholeWhenBuilt) {
    struct Case {
        const char* file;
        Log parts;
    } cases[] = {
        {R"({"layouts": {}, "holdable_special_keys": [], "keys": {}})",
         {"in_air_keyboard.json: \"layouts\" has no layout"}},
        {R"({"layouts": {"l": []}, "holdable_special_keys": [], "keys": {}})",
         {"in_air_keyboard.json: layout 'l' has no key"}},
        {R"({"layouts": {"l": "a"}, "holdable_special_keys": [], "keys": {}})",
         {"in_air_keyboard.json: layout 'l' must be an array of names"}},
        {R"({"layouts": {"l": ["a"]}, "keys": {"a": {"x": 0, "y": 0}}})",
         {"JSON path does not exist: ", "holdable_special_keys", " (in_air_keyboard.json)"}},
        {R"({"layout": {"l": ["a"]}, "holdable_special_keys": [], "keys": {"a": {"x": 0, "y": 0}}})",
         {"JSON path does not exist: ", "layouts", " (in_air_keyboard.json)"}},
        // 2^32 + 100 would wrap to 100.
        {R"({"layouts": {"l": ["a"]}, "holdable_special_keys": [], "keys": {"a": {"x": 4294967396, "y": 0}}})",
         {"\"x\" must be from -10000 to 10000 pixels, got 4294967396", " (in_air_keyboard.json key 'a')"}},
        {R"({"layouts": {"l": ["a"]}, "holdable_special_keys": [], "keys": {"a": {"x": 0, "y": -10001}}})",
         {"\"y\" must be from -10000 to 10000 pixels, got -10001", " (in_air_keyboard.json key 'a')"}},
        {R"({"layouts": {"l": ["a"]}, "holdable_special_keys": [], "keys": {"a": {"x": 0, "y": 0, "width": 0}}})",
         {"\"width\" must be from 1 to 10000 pixels, got 0", " (in_air_keyboard.json key 'a')"}},
        {R"({"layouts": {"l": ["a"]}, "holdable_special_keys": [], "keys": {"a": {"x": 0, "y": 0, "height": -40}}})",
         {"\"height\" must be from 1 to 10000 pixels, got -40", " (in_air_keyboard.json key 'a')"}},
        {R"({"layouts": {"l": ["a"]}, "holdable_special_keys": [], "keys": {"a": {"x": 0, "y": 0, "font_size": NaN}}})",
         {"\"font_size\" must be a finite number above 0, got nan", " (in_air_keyboard.json key 'a')"}},
        {R"({"layouts": {"l": ["a"]}, "holdable_special_keys": [], "keys": {"a": {"x": 0, "y": 0, "font_size": 0.0}}})",
         {"\"font_size\" must be a finite number above 0, got 0.0", " (in_air_keyboard.json key 'a')"}},
        {R"({"layouts": {"l": ["a"], "m": ["b"]}, "holdable_special_keys": [], "keys": {"a": {"x": 0, "y": 0}}})",
         {"'b'", " is listed by a layout but missing from \"keys\""}},
        {R"({"layouts": {"l": ["a"]}, "holdable_special_keys": [], "keys": {"a": {"x": 0}}})",
         {"'y'", " (in_air_keyboard.json key 'a')"}},
        {R"({"layouts": {"l": ["a"]}, "holdable_special_keys": [], "keys": {"a": {"x": 0, "y": 0, "font_size": 1}}})",
         {"Unknown key font_size", " (in_air_keyboard.json key 'a')"}},
        {R"({"layouts": {"l": ["a"]}, "holdable_special_keys": [], "keys": {"a": {"x": 0, "y": 0, "width": 50.0}}})",
         {"Unknown key width", " (in_air_keyboard.json key 'a')"}},
        {R"({"layouts": {"l": ["a"]}, "holdable_special_keys": [], "keys": {"a": {"x": 0, "y": 0, "bg_colour": [1, 2]}}})",
         {"Unknown key bg_colour", " (in_air_keyboard.json key 'a')"}},
        {R"({"layouts": {"l": ["ab"]}, "holdable_special_keys": [], "keys": {"ab": {"x": 0, "y": 0}}})",
         {"A key without an action must be named by one character", " (in_air_keyboard.json key 'ab')"}},
        {R"({"layouts": {"l": ["k"]}, "holdable_special_keys": [], "keys": {"k": {"x": 0, "y": 0, "action": ["fly", []]}}})",
         {"Unknown key action 'fly'", " (in_air_keyboard.json key 'k')"}},
        {R"({"layouts": {"l": ["k"]}, "holdable_special_keys": [], "keys": {"k": {"x": 0, "y": 0, "action": "link"}}})",
         {"Invalid key action 'link': it must be [name, [arguments]]", " (in_air_keyboard.json key 'k')"}},
        {R"({"layouts": {"l": ["k"]}, "holdable_special_keys": [], "keys": {"k": {"x": 0, "y": 0, "action": ["link", ["file:///etc/passwd"]]}}})",
         {"Key action ['link', ['file:///etc/passwd']]: opens only http and https links", " (in_air_keyboard.json key 'k')"}},
        {R"({"layouts": {"l": ["k"]}, "holdable_special_keys": [], "keys": {"k": {"x": 0, "y": 0, "action": ["press_special", ["tab"]]}}})",
         {"Key action ['press_special', ['tab']]: names no special key", " (in_air_keyboard.json key 'k')"}},
        {R"({"layouts": {"l": ["k"]}, "holdable_special_keys": [], "keys": {"k": {"x": 0, "y": 0, "action": ["switch_layout", ["m"]]}}})",
         {"Key action ['switch_layout', ['m']]: Unknown keyboard layout", " (in_air_keyboard.json key 'k')"}},
        {R"({"layouts": {"l": ["k"]}, "holdable_special_keys": [], "keys": {"k": {"x": 0, "y": 0, "action": ["press_special_combination", [["ctrl", "tab"]]]}}})",
         {"Key action ['press_special_combination', [['ctrl', 'tab']]]: names an unknown key 'tab'",
          " (in_air_keyboard.json key 'k')"}},
        {R"({"layouts": {"l": ["k"]}, "holdable_special_keys": [], "keys": {"k": {"x": 0, "y": 0, "action": ["toggle_caps_lock", [1]]}}})",
         {"Key action ['toggle_caps_lock', [1]]: takes no arguments", " (in_air_keyboard.json key 'k')"}},
        {R"({"layouts": {"l": ["k"]}, "holdable_special_keys": [], "keys": {"k": {"x": 0, "y": 0, "action": ["press_special_combination", [[]]]}}})",
         {"Key action ['press_special_combination', [[]]]: names no key", " (in_air_keyboard.json key 'k')"}},
    };
    for (const auto& c : cases) {
        folder.write("in_air_keyboard.json", c.file);
        EXPECT_EQ(test::parts_of([&] { InAirKeyboard(view, kb, transcriber); }), c.parts) << c.file;
    }
}

}  // namespace
}  // namespace zv
