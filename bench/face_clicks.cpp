// What the face clicks in the shipped head modes, as a person meets them in front of a webcam:
// the real model, head position, gestures, expression events and handlers, on the stepped clock
// at 30 frames a second in "head_mouse", with the shipped settings. Talk, a laugh and held
// expressions are TalkingFace's landmarks (its jitter of 2 pixels); a hand over the mouth and
// chin is the real detector and shape predictor on real pictures (covered_face.h). The tables run
// on the tuning seeds 1 to 5 (and the tuning faces: face_swapped.jpg, 230501201_1.jpg and frames of
// Megamind.avi's first half), which the settings were chosen on, and on held-out seeds 6 to 10 and
// 11 to 15 (and 227943776_1.jpg and frames of the video's second half); seeds 6 to 10 were seen
// before the resting face was last changed, 11 to 15 never decided anything. Run (pinned):
// taskset -c N build/bench/bench_face_clicks; ZV_FACE_SET=tuning|held-out|second and
// ZV_FACE_TABLES=expression,laugh,talk,cover choose a part.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "scripts/core/model.h"
#include "scripts/head_module/face_detector.h"
#include "scripts/head_module/head_landmark_detector.h"
#include "scripts/head_module/head_module.h"
#include "scripts/head_module/shape_predictor.h"
#include "scripts/mode_controller.h"
#include "scripts/package.h"
#include "scripts/platform/recording_os.h"
#include "scripts/tools/view.h"
#include "tests/support/covered_face.h"
#include "tests/support/data_folder.h"
#include "tests/support/face_script.h"
#include "tests/support/face_video.h"
#include "tests/support/stepped_clock.h"
#include "tests/support/talking_face.h"

namespace {

using namespace zv;
using namespace zv::test;

// A module kind that sees nothing: the hand and speech parts of the shipped mode.
class Nothing : public LandmarkDetector {
public:
    void get_raw_data(RawData&, const cv::Mat&) override {}
};
class NoPosition : public Position {
public:
    NoPosition(const LandmarkMapPtr&, const UsedPrimitives&) {}
    const Coords* get_landmark(const std::string&) const override { return nullptr; }
    const NameSet& get_primitives_names() const override {
        static const NameSet none;
        return none;
    }
};
ModuleKind blind(const std::string& name, NameSet trackers) {
    ModuleKind kind;
    kind.name = name;
    kind.tracker_names = std::move(trackers);
    kind.position_class = position_class<NoPosition>();
    kind.landmark_detector_class = landmark_detector_class<Nothing>();
    return kind;
}

// The face points the next frame shows, or none.
class ScriptedFace : public LandmarkDetector {
public:
    static inline std::optional<FacePoints> next;
    void get_raw_data(RawData& raw_data, const cv::Mat&) override {
        if (next) add_face(raw_data, *next);
    }
};

// The picture the camera shows in the next frame (none: a grey one, for scripted faces).
const cv::Mat* current_picture = nullptr;

struct Clicks {
    std::vector<size_t> left, right;  // the frames they came in
    int left_in(size_t from, size_t to) const { return count(left, from, to); }
    int right_in(size_t from, size_t to) const { return count(right, from, to); }
    static int count(const std::vector<size_t>& v, size_t from, size_t to) {
        int n = 0;
        for (size_t f : v) n += f >= from && f < to;
        return n;
    }
};

// The shipped files in "head_mouse", the given head kind; `frame(i)` prepares frame i (and
// says whether there is one), which then goes through the model.
Clicks run_mode(ModuleKind& head, const std::function<bool(size_t)>& frame) {
    TempDataFolder data;
    data.copy_shipped_files();
    data.link_speech_model();
    std::string modes = data.read("mode_controller.json");
    const std::string current = "\"current_mode\": \"hand_mouse\"";
    modes.replace(modes.find(current), current.size(), "\"current_mode\": \"head_mouse\"");
    data.write("mode_controller.json", modes);
    load_package();
    register_module_kind("head", head);
    static ModuleKind hand = blind("FakeHand", {"Left", "Right"}), speech = blind("FakeSpeech", {"speech"});
    register_module_kind("hand", hand);
    register_module_kind("speech", speech);
    Clicks clicks;
    {
        auto os = std::make_shared<platform::RecordingOS>();
        platform::ScopedOS scoped{os};
        SteppedClock clock;
        View view{View::Settings{480, 640, "bench"}, true, true};
        Model model;
        ModeController controller{model, &view};
        const cv::Mat grey(480, 640, CV_8UC3, cv::Scalar(128, 128, 128));
        for (size_t i = 0;; ++i) {
            clock.frame();
            if (!frame(i)) break;
            model.process_frame(current_picture ? *current_picture : grey);
            for (const auto& line : os->log()) {
                if (line == "down left") clicks.left.push_back(i);
                if (line == "down right") clicks.right.push_back(i);
            }
            os->clear();
        }
        controller.close();
    }
    load_package();
    return clicks;
}
TalkingFace& talking_face() {
    static TalkingFace face;
    return face;
}

// A script after a second of a still face, with TalkingFace's jitter of 2 pixels from `seed`.
Clicks run_script(const Script& script, unsigned seed) {
    ModuleKind kind = HeadModule::kind();
    kind.module_class = nullptr;
    kind.landmark_detector_class = landmark_detector_class<ScriptedFace>();
    TalkingFace& face = talking_face();
    face.reseed(seed);
    const Script whole = still(30) + script;
    current_picture = nullptr;
    Clicks clicks = run_mode(kind, [&](size_t i) {
        if (i >= whole.size()) return false;
        ScriptedFace::next.reset();
        if (whole[i].seen) ScriptedFace::next = face.frame(whole[i].mar, whole[i].smile, whole[i].dx, 0, 2);
        return true;
    });
    // Frames counted from the script's start.
    for (auto* v : {&clicks.left, &clicks.right}) {
        std::vector<size_t> kept;
        for (size_t f : *v)
            if (f >= 30) kept.push_back(f - 30);
        *v = kept;
    }
    return clicks;
}

// The real detector on `before` frames of the uncovered picture, `covered` of the covered one and
// `after` of the uncovered one again.
Clicks run_pictures(const cv::Mat& face, const cv::Mat& hand_over, int before, int covered, int after) {
    current_picture = nullptr;
    return run_mode(HeadModule::kind(), [&](size_t i) {
        const int n = static_cast<int>(i);
        if (n >= before + covered + after) return false;
        current_picture = n >= before && n < before + covered ? &hand_over : &face;
        return true;
    });
}

struct Set {
    const char* name;
    std::vector<unsigned> seeds;
};
const Set kSets[] = {{"tuning seeds 1-5", {1, 2, 3, 4, 5}},
                     {"held-out seeds 6-10", {6, 7, 8, 9, 10}},
                     {"second held-out seeds 11-15", {11, 12, 13, 14, 15}}};

void talk_table(const Set& set) {
    std::printf("\nTalk, then 5 s still, then a broad smile held 0.5 s (%s): runs with a right click during the "
                "talk / in the 5 s after / runs whose smile clicked; left clicks in all\n",
                set.name);
    for (const double seconds : {10.0, 30.0, 60.0})
        for (const double widest : {0.3, 0.5, 0.9}) {
            int during = 0, after = 0, smiled = 0, left = 0, right_total = 0;
            for (unsigned seed : set.seeds) {
                const Script talking = talk(seconds, widest, seed);
                const Script script = talking + still(150) + smile(15);
                const Clicks c = run_script(script, seed);
                const size_t t = talking.size();
                during += c.right_in(0, t) > 0;
                after += c.right_in(t, t + 150) > 0;
                smiled += c.right_in(t + 150, script.size()) > 0;
                left += static_cast<int>(c.left.size());
                right_total += static_cast<int>(c.right.size());
            }
            std::printf("  talk %2.0f s, mouth opening to %.1f: during %d of %zu, after %d of %zu, smile clicks %d of "
                        "%zu; right clicks %d, left clicks %d\n",
                        seconds, widest, during, set.seeds.size(), after, set.seeds.size(), smiled,
                        set.seeds.size(), right_total, left);
        }
}

void laugh_table(const Set& set) {
    std::printf("\nA laugh of 2 s, a broad smile opening and closing (%s): runs that clicked (left, right)\n", set.name);
    for (const double widest : {0.6, 1.0})
        for (const double per_second : {3.0, 4.0, 5.0}) {
            int left = 0, right = 0;
            for (unsigned seed : set.seeds) {
                const Clicks c = run_script(still(30) + laugh(2, per_second, widest, seed) + still(30), seed);
                left += !c.left.empty();
                right += !c.right.empty();
            }
            std::printf("  %.0f a second, opening to %.1f: left %d of %zu, right %d of %zu\n", per_second, widest, left,
                        set.seeds.size(), right, set.seeds.size());
        }
}

// The other face rows: what each must click, and in how many runs it did exactly that.
void expression_table(const Set& set) {
    std::printf("\nHeld expressions and talk (%s): runs with the clicks expected\n", set.name);
    struct Row {
        const char* what;
        std::function<Script(unsigned)> script;
        int left, right;  // expected; -1: at most one
    };
    auto held_smile = [](double smile_of, int frames) {
        Script out = still(10);
        for (int k = 0; k < frames; ++k) out.push_back({true, 0, smile_of});
        return out + still(20);
    };
    const Row rows[] = {
        {"a broad smile held 0.5 s", [&](unsigned) { return still(30) + smile(15); }, 0, 1},
        {"a broad smile held 1 s", [&](unsigned) { return still(30) + smile(30); }, 0, 1},
        {"a wide open mouth held 0.3 s", [](unsigned) { return open_mouth(0.9, 9); }, 1, 0},
        {"a wide open mouth held 0.5 s", [](unsigned) { return open_mouth(0.9, 15); }, 1, 0},
        {"a mouth held at the open threshold 5 s", [](unsigned) { return open_mouth(0.7, 150); }, 1, 0},
        {"talk 10 s, mouth to 0.3", [](unsigned s) { return talk(10, 0.3, s); }, 0, 0},
        {"talk 10 s, mouth to 0.65", [](unsigned s) { return talk(10, 0.65, s); }, 0, 0},
        {"the mouth flung wide for two frames, once a second", [](unsigned) { return brief_openings(10); }, 0, 0},
        {"a moderate smile held 10 s", [&](unsigned) { return held_smile(0.14, 300); }, 0, 0},
        {"talking while smiling a minute", [](unsigned s) {
             Script out = phrases(60, 0.5, s);
             for (Frame& f : out) f.smile = 1;
             return out;
         }, 0, -1},
        {"animated talk a minute, mouth to 0.9", [](unsigned s) { return talk(60, 0.9, s); }, 0, 0},
    };
    for (const Row& row : rows) {
        int exact = 0;
        std::string got;
        for (unsigned seed : set.seeds) {
            const Clicks c = run_script(row.script(seed), seed);
            const int l = static_cast<int>(c.left.size()), r = static_cast<int>(c.right.size());
            exact += l == row.left && (row.right < 0 ? r <= 1 : r == row.right);
            got += " " + std::to_string(l) + "/" + std::to_string(r);
        }
        std::printf("  %-52s expected %d/%s: %d of %zu (left/right per run:%s)\n", row.what, row.left,
                    row.right < 0 ? "<=1" : std::to_string(row.right).c_str(), exact, set.seeds.size(), got.c_str());
    }
}

// A hand over the mouth and chin for 2 s on the real detector, after 1.5 s of the uncovered
// picture and before 0.5 s more: the pictures the detector still finds a face in, and those that
// clicked.
void covered_table(bool held_out) {
    std::printf("\nA hand over the mouth and chin for 2 s, real detector (%s): shapes that clicked\n",
                held_out ? "held-out faces: 227943776_1.jpg, Megamind.avi frames 150-240"
                         : "tuning faces: face_swapped.jpg, 230501201_1.jpg, Megamind.avi frames 15-105");
    std::vector<std::pair<std::string, cv::Mat>> faces;
    if (held_out) {
        faces.push_back({"227943776_1.jpg", face_frame("227943776_1.jpg", 0.75)});
    } else {
        faces.push_back({"face_swapped.jpg", face_frame("face_swapped.jpg", 0.75)});
        faces.push_back({"230501201_1.jpg", face_frame("230501201_1.jpg", 0.55)});
    }
    const std::vector<cv::Mat> video = megamind_video();
    for (size_t i = held_out ? 150 : 15; i <= (held_out ? 240u : 105u) && i < video.size(); i += 30)
        faces.push_back({"Megamind.avi " + std::to_string(i), video[i]});
    const HandCutout hands[] = {hand_cutout("handSrc.jpg"), hand_cutout("handDst.jpg")};
    HeadLandmarkDetector finder(640, 480);
    int runs = 0, found = 0, clicked = 0, shapes_not_covering = 0;
    for (const auto& [name, picture] : faces) {
        const FaceDetector detector;
        const std::vector<FaceBox> boxes = detector.detect(finder._process_frame(picture));
        if (boxes.empty()) {
            std::printf("  %s: no face uncovered, left out\n", name.c_str());
            continue;
        }
        static const ShapePredictor predictor(HeadLandmarkDetector::HEAD_MODEL_PATH);
        const FaceBox& b = boxes[0];
        const FacePoints points = imutils::shape_to_np(
            predictor(finder._process_frame(picture), dlib::rectangle(b.left, b.top, b.right, b.bottom)));
        std::string line;
        for (size_t h = 0; h < 2; ++h)
            for (const CoverShape& shape : cover_shapes()) {
                const CoveredFace cover = cover_mouth(picture, points, hands[h], shape);
                if (!cover.covers) {
                    ++shapes_not_covering;
                    continue;
                }
                ++runs;
                found += !detector.detect(finder._process_frame(cover.picture)).empty();
                const Clicks c = run_pictures(picture, cover.picture, 45, 60, 15);
                const bool any = !c.left.empty() || !c.right.empty();
                clicked += any;
                if (any)
                    line += std::string(" [") + (h ? "handDst " : "handSrc ") + shape.name + ": " +
                            std::to_string(c.left.size()) + " left, " + std::to_string(c.right.size()) + " right]";
            }
        std::printf("  %s:%s\n", name.c_str(), line.empty() ? " none clicked" : line.c_str());
    }
    std::printf("  %d covered pictures (%d with a face found), %d clicked; %d shapes left part of the mouth uncovered "
                "and were not run\n",
                runs, found, clicked, shapes_not_covering);
}

void BM_FaceClicks(benchmark::State& state) {
    for (auto _ : state) {
        const char* parts = std::getenv("ZV_FACE_TABLES");  // e.g. "talk,laugh": those tables alone
        auto wanted = [&](const char* part) { return !parts || std::string(parts).find(part) != std::string::npos; };
        const char* only = std::getenv("ZV_FACE_SET");  // "tuning" or "held-out": that set alone
        for (const Set& set : kSets) {
            if (only && std::string(set.name).find(only) != 0) continue;
            if (wanted("expression")) expression_table(set);
            if (wanted("laugh")) laugh_table(set);
            if (wanted("talk")) talk_table(set);
        }
        if (wanted("cover")) {
            if (!only || std::string(only) == "tuning") covered_table(false);
            if (!only || std::string(only) == "held-out" || std::string(only) == "second") covered_table(true);
        }
    }
}
BENCHMARK(BM_FaceClicks)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
