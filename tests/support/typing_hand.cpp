/*
 * Simulates a person typing and returns what the in-air keyboard typed. `type`, `tap` and `frames`
 * each describe the hand as a function of time, giving the open fingertip's place and its pinch
 * measure. `Impl::run` samples that function at the frame rate, turns each moment into landmarks,
 * and passes them through the real mode controller and model. The answer is read from the
 * recording backend's log once the output worker has drained. The loaded package and key centres
 * are shared by the runs of a bench, while clock, backend, model and controller are new for each.
 */
#include "tests/support/typing_hand.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>

#include <opencv2/core.hpp>

#include "scripts/gesture_event_handlers/in_air_keyboard.h"
#include "scripts/mode_controller.h"
#include "scripts/package.h"
#include "scripts/platform/output_worker.h"
#include "scripts/platform/recording_os.h"
#include "scripts/tools/view.h"
#include "tests/support/data_folder.h"
#include "tests/support/stepped_clock.h"
#include "tests/support/synthetic_hands.h"

namespace zv::test {

namespace {

constexpr double kWidth = 640, kHeight = 480;
// The measure at full closing, well under the 0.1 that `tap` takes as the threshold.
constexpr double kOpen = kOpenFinger, kPinched = 0.03;

struct Point2 {
    double x = 0, y = 0;
};

// Goes from 0 to 1 with no speed at either end: 0.25 gives 0.156, 0.5 gives 0.5. Values outside 0
// to 1 are clamped, so callers may pass a time that has run past its phase.
double ease(double u) {
    u = std::clamp(u, 0.0, 1.0);
    return u * u * (3 - 2 * u);
}

// The hand at one moment: where the open fingertip is (preview pixels) and its pinch measure.
struct Moment {
    Point2 tip;
    double pinch = kOpen;
};

// A hand's course through a run, as a function of time.
using Course = std::function<Moment(double t)>;

}  // namespace

// Members are destroyed in reverse order, so `hands` puts the real kind back while the data folder
// still exists.
struct TypingBench::Impl {
    TempDataFolder data;
    std::unique_ptr<SyntheticHands> hands;
    std::map<char, Point2> keys;  // key centres, preview pixels

    // The order matters: the files must be in place before the package loads, and the package must
    // be loaded before `SyntheticHands` replaces the hand kind.
    Impl() {
        data.copy_shipped_files();
        data.add_empty_speech_model();
        load_package();
        hands = std::make_unique<SyntheticHands>();
        const KeyboardLoader loader;
        for (const std::string& name : loader.current_keyboard_layout) {
            // Keys with longer names are left out, so a run can't aim at them, though it may still
            // hit them.
            if (name.size() != 1) continue;
            const Value key = loader.all_keys[name];
            auto size = [&](const char* member, int fallback) {
                return key.as_dict().contains(Value(member)) ? static_cast<double>(key[member].as_int()) : fallback;
            };
            // A key's x and y are its corner, so half its size is added: a width of 45 puts the
            // centre 22.5 pixels further right.
            keys[name[0]] = {static_cast<double>(key["x"].as_int()) + size("width", loader.default_key_width) / 2,
                             static_cast<double>(key["y"].as_int()) + size("height", loader.default_key_height) / 2};
        }
    }

    Point2 key(char letter) const {
        auto found = keys.find(letter);
        if (found == keys.end()) throw std::invalid_argument(std::string("no key for ") + letter);
        return found->second;
    }

    // Runs `course` for `duration` seconds at `fps`, frames falling `phase` of a frame after
    // its start; `lost(t)` hides the hand, and no frame is processed while `stalled(t)`. What
    // was typed.
    std::string run(const Course& course, double duration, double fps, double phase, double palm, double jitter_px,
                    const std::function<bool(double)>& lost, std::mt19937& random,
                    std::vector<int>* typed_by_frame = nullptr,
                    const std::function<bool(double)>& stalled = nullptr) {
        // Comes first, so that everything made below starts on the stepped time and is gone before
        // the clock is.
        SteppedClock clock;
        auto os = std::make_shared<platform::RecordingOS>();
        platform::ScopedOS scoped(os);
        os->set_library_pause(std::chrono::milliseconds(0));
        View view{View::Settings{480, 640, "test"}, true, true};
        Model model;
        ModeController controller(model, &view);
        controller.set_next_mode("keyboard");
        controller.change_mode_if_needed();

        // Where the index tip lies from the palm centre, open: the palm is put so that the open
        // tip is over the aimed point, and closing swings the tip from there.
        const std::array<HandLandmark, 21> at_origin = hand_points("Right", HandPose{.x = 0, .y = 0, .palm = palm});
        const Point2 open_tip{at_origin[8].x, at_origin[8].y};
        std::uniform_real_distribution<double> tremble(-jitter_px, jitter_px);
        const cv::Mat image(48, 64, CV_8UC3, cv::Scalar(0, 0, 0));
        for (double t = phase / fps; t < duration; t += 1.0 / fps) {
            // Advances before the stall check: time goes on during a stall, and the next processed
            // frame sees the whole gap.
            clock.advance(1.0 / fps);
            if (stalled && stalled(t)) continue;
            std::vector<std::pair<std::string, std::array<HandLandmark, 21>>> seen;
            // `course` is asked only when the hand is seen, so it needs no valid answer for hidden
            // moments.
            if (!lost(t)) {
                const Moment m = course(t);
                HandPose pose{.x = m.tip.x / kWidth - open_tip.x, .y = m.tip.y / kHeight - open_tip.y, .palm = palm,
                              .index = m.pinch};
                std::array<HandLandmark, 21> points = hand_points("Right", pose);
                for (HandLandmark& p : points) {
                    // Each landmark trembles on its own, in x and y separately, so the measured
                    // pinch trembles as well as the position.
                    p.x += tremble(random) / kWidth;
                    p.y += tremble(random) / kHeight;
                }
                seen.emplace_back("Right", points);
            }
            hands->show(std::move(seen));
            controller.change_mode_if_needed();
            model.process_frame(image);
            if (typed_by_frame) {
                // Key presses go out through the worker; without draining, the count could miss
                // this frame's. A stalled frame adds no entry.
                platform::output_worker().drain();
                typed_by_frame->push_back(static_cast<int>(typed_in(os->log()).size()));
            }
        }
        hands->show({});
        // Frames without a hand, half a second at 30 fps, before the controller closes. A key
        // typed here is in the result but not in `typed_by_frame`.
        for (int i = 0; i < 15; ++i) {
            clock.advance(1.0 / fps);
            model.process_frame(image);
        }
        controller.close();
        // Drained after closing, so that whatever closing sends is in the log before it is read.
        platform::output_worker().drain();
        return typed_in(os->log());
    }

    // Adds one character per key press, so the length is also the number of keys: "key_down
    // controller:a" gives "a", and a longer name gives "<". Other log lines are skipped.
    static std::string typed_in(const std::vector<std::string>& log) {
        std::string typed;
        for (const std::string& line : log) {
            const std::string down = "key_down controller:";
            if (line.rfind(down, 0) != 0) continue;
            const std::string name = line.substr(down.size());
            typed += name.size() == 1 ? name : "<";
        }
        return typed;
    }
};

TypingBench::TypingBench() : impl_(std::make_unique<Impl>()) {}
// Defined here because `Impl` is incomplete in the header, where `unique_ptr` couldn't delete it.
TypingBench::~TypingBench() = default;

// Plans all letters first, then the losses, then runs. One generator serves all of it in a fixed
// order, so adding or moving a draw changes what a given seed produces.
std::string TypingBench::type(const std::string& word, const TypingStyle& style, const TypingLosses& losses,
                              unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0, 1), either(-1, 1);
    constexpr double kLead = 0.6, kTail = 0.7;
    // Anywhere in the disc of radius r, evenly.
    auto in_disc = [&](double r) {
        // The square root makes the spread even: half the radius holds a quarter of the disc, and
        // so gets a quarter of the points.
        const double radius = r * std::sqrt(unit(random)), angle = 2 * M_PI * unit(random);
        return Point2{radius * std::cos(angle), radius * std::sin(angle)};
    };

    // Each letter: where the fingertip aims (and drifts to while resting and closing), how the
    // move there bends, how far the fingers open, and its timings.
    struct Letter {
        Point2 from, to, drift_to;
        // `start` is a time in the run; the durations `move`, `rest`, `close` and `hold` follow
        // one another from there. `open` overlaps the move and rest, because the pinch of the
        // previous letter opens under way.
        double bend, start, move, rest, close, hold, open, open_to;
    };
    std::vector<Letter> letters;
    Point2 from{600, 460};  // off the keys, below and right of them
    double start = kLead;
    for (size_t i = 0; i < word.size(); ++i) {
        const Point2 centre = impl_->key(word[i]);
        // A double letter with partly opened fingers: the hand stays where the last tap ended, so
        // its move has no length.
        const bool again = i > 0 && word[i] == word[i - 1] && style.reopen < kOpen;
        Letter l;
        l.from = from;
        Point2 aim = style.aim_offset ? Point2{style.aim_offset->first, style.aim_offset->second}
                                      : in_disc(style.aim_px);
        l.to = again ? letters.back().drift_to : Point2{centre.x + aim.x, centre.y + aim.y};
        l.drift_to = l.to;
        if (style.drift_px > 0 && !again) {
            // A drift that ends within the aim's reach of the centre.
            for (int tries = 0; tries < 100; ++tries) {
                // Tries random directions; if none of the 100 ends near enough to the centre, the
                // fingertip doesn't drift.
                const double angle = 2 * M_PI * unit(random);
                const Point2 end{l.to.x + style.drift_px * std::cos(angle), l.to.y + style.drift_px * std::sin(angle)};
                if (std::hypot(end.x - centre.x, end.y - centre.y) <= std::max(style.aim_px, 1e-9)) {
                    l.drift_to = end;
                    break;
                }
            }
        }
        l.bend = style.bend * either(random);
        l.start = start;
        l.close = style.close * (1 + style.vary * either(random));
        l.hold = style.hold * (1 + style.vary * either(random));
        l.rest = style.rest + losses.stall;
        // The move gets what the pace leaves: 2.5 letters a second is 0.4 s, less 0.1 closing and
        // 0.07 holding, so 0.23 s. It subtracts `style.rest`, not `l.rest`, so a stall makes the
        // letter longer instead of shortening the move.
        l.move = 1.0 / style.pace - style.rest - l.close - l.hold;
        if (l.move < 0.05) throw std::invalid_argument("too fast a pace for these times");
        // Kept to 0.8 of the time before closing, so the fingers have opened fully before they
        // close again: at most 0.184 s for a move of 0.23 s. The first letter has no pinch to open
        // from.
        l.open = i == 0 ? 0 : std::min(style.open, 0.8 * (l.move + l.rest));
        l.open_to = again ? style.reopen : kOpen;
        letters.push_back(l);
        from = l.drift_to;
        start += l.move + l.rest + l.close + l.hold;
    }
    const double duration = start + kTail;
    const Course course = [&](double t) -> Moment {
        if (t < kLead) return {letters.front().from, kOpen};
        // Finds the last letter that has started; after the end it stays on the final one.
        size_t i = 0;
        while (i + 1 < letters.size() && t >= letters[i + 1].start) ++i;
        const Letter& l = letters[i];
        const double tau = t - l.start;
        const double closing = l.move + l.rest;
        Moment m;
        if (tau < l.move) {
            const double u = ease(tau / l.move);
            const double dx = l.to.x - l.from.x, dy = l.to.y - l.from.y;
            // Sideways to the move and zero at both ends, so the path still starts and ends on its
            // points. A bend of 0.1 on a 200-pixel move bulges 20 pixels halfway; the sign picks
            // the side.
            const double side = l.bend * std::sin(M_PI * u);
            m.tip = {l.from.x + dx * u - dy * side, l.from.y + dy * u + dx * side};
        } else {
            // The drift spans rest and closing together, and the clamp keeps the tip at `drift_to`
            // during the hold.
            const double u = std::clamp((tau - l.move) / (l.rest + l.close), 0.0, 1.0);
            m.tip = {l.to.x + (l.drift_to.x - l.to.x) * u, l.to.y + (l.drift_to.y - l.to.y) * u};
        }
        // Only the last letter opens here, as the others open at the start of the next letter.
        // This test must come before the final branch, which would otherwise keep the pinch
        // closed. The hold needs no branch: `ease` stays at 1 there.
        if (tau >= closing + l.close + l.hold && i + 1 == letters.size())
            m.pinch = kPinched + (kOpen - kPinched) * ease((tau - closing - l.close - l.hold) / style.open);
        else if (tau < l.open)
            m.pinch = kPinched + (l.open_to - kPinched) * ease(tau / l.open);
        else if (tau < closing)
            m.pinch = l.open_to;
        else
            m.pinch = l.open_to + (kPinched - l.open_to) * ease((tau - closing) / l.close);
        return m;
    };

    // The moments the camera loses the hand, and those the frame loop stalls.
    std::vector<std::pair<double, double>> gone, stalls;
    for (const Letter& l : letters) {
        const double letter_time = l.move + l.rest + l.close + l.hold;
        if (losses.during_move > 0) {
            // The loss falls wholly within the move when it fits: 0.1 s in a move of 0.23 s begins
            // up to 0.13 s in. A longer one begins with the move and runs past it.
            const double from_t = l.start + unit(random) * std::max(0.0, l.move - losses.during_move);
            gone.emplace_back(from_t, from_t + losses.during_move);
        }
        if (losses.per_letter > 0) {
            // From 1 to `per_letter` frames, since `unit` stays below 1: for 3, the added part is
            // 0, 1 or 2.
            const int frames = 1 + static_cast<int>(unit(random) * losses.per_letter);
            const double from_t = l.start + unit(random) * letter_time;
            gone.emplace_back(from_t, from_t + frames / style.fps);
        }
        if (losses.stall > 0) {
            const double closes = l.start + l.move + l.rest;
            // With closing from 2.0 s and lasting 0.1 s, the stall ends between 1.9 and 2.05 s.
            const double end = closes - 0.1 + unit(random) * (0.1 + 0.5 * l.close);
            stalls.emplace_back(end - losses.stall, end);
        }
    }
    // A frame is lost when it falls in a span; a span shorter than a frame hides the frame after it.
    const double phase = unit(random);
    std::vector<double> frames;
    // Must add up the times just as `run` does, so that `lost` can find each frame again.
    for (double t = phase / style.fps; t < duration; t += 1.0 / style.fps) frames.push_back(t);
    std::vector<bool> hidden(frames.size(), false);
    for (const auto& [a, b] : gone) {
        const auto first = std::lower_bound(frames.begin(), frames.end(), a);
        const auto last = std::lower_bound(frames.begin(), frames.end(), b);
        const auto end = last == first ? std::min(last + 1, frames.end()) : last;
        for (auto f = first; f != end; ++f) hidden[static_cast<size_t>(f - frames.begin())] = true;
    }
    auto lost = [&](double t) {
        // The small allowance makes the search find the frame at `t` itself, not the next one, if
        // rounding differs.
        const auto f = std::lower_bound(frames.begin(), frames.end(), t - 1e-9);
        return f != frames.end() && hidden[static_cast<size_t>(f - frames.begin())];
    };
    auto stalled = [&](double t) {
        for (const auto& [a, b] : stalls)
            if (t >= a && t < b) return true;
        return false;
    };
    return impl_->run(course, duration, style.fps, phase, style.palm, style.jitter_px, lost, random, nullptr,
                      stalled);
}

std::string TypingBench::tap(char letter, double pinched, double phase) {
    // The measure falls from open to pinched in 0.06 s, stays, and rises again as fast: below the
    // threshold (0.1) for `pinched` seconds in all.
    constexpr double kEdge = 0.06, kThreshold = 0.1;
    // The part of one edge spent below the threshold: 0.06 * 0.07 / 0.27, about 0.0156 s. This
    // holds because the edges are straight lines, not eased.
    const double below_on_edge = kEdge * (kThreshold - kPinched) / (kOpen - kPinched);
    // For 0.1 s this leaves about 0.069 s fully pinched. Two edges alone take about 0.031 s, so a
    // shorter `pinched` still gives that.
    const double stay = std::max(0.0, pinched - 2 * below_on_edge);
    const Point2 at = impl_->key(letter);
    constexpr double kStart = 0.6;
    const Course course = [&](double t) -> Moment {
        const double tau = t - kStart;
        double pinch = kOpen;
        if (tau >= 0 && tau < kEdge)
            pinch = kOpen + (kPinched - kOpen) * tau / kEdge;
        else if (tau >= kEdge && tau < kEdge + stay)
            pinch = kPinched;
        else if (tau >= kEdge + stay && tau < 2 * kEdge + stay)
            pinch = kPinched + (kOpen - kPinched) * (tau - kEdge - stay) / kEdge;
        return {at, pinch};
    };
    std::mt19937 random(1);
    return impl_->run(course, kStart + 1.0, 30, phase, 0.2, 0, [](double) { return false; }, random);
}

std::string TypingBench::frames(const std::vector<Step>& steps, std::vector<int>* typed_by_frame) {
    constexpr double kFps = 30;
    const Course course = [&](double t) -> Moment {
        // The run uses a phase of 0.5, so frame k falls at (k + 0.5) / 30 and cuts down to step k
        // with room for rounding.
        const Step& step = steps[std::min(steps.size() - 1, static_cast<size_t>(t * kFps))];
        return {impl_->key(step.key), step.pinch};
    };
    // A step out of sight never has its key looked up, so it may leave `key` unset.
    auto lost = [&](double t) { return !steps[std::min(steps.size() - 1, static_cast<size_t>(t * kFps))].seen; };
    std::mt19937 random(1);
    return impl_->run(course, static_cast<double>(steps.size()) / kFps, kFps, 0.5, 0.2, 0, lost, random,
                      typed_by_frame);
}

}  // namespace zv::test
