// How wide and how far open real mouths are as the head module measures them, and what the
// shipped thresholds make of them. The faces are the photos this machine's packages ship (dlib's
// example faces and its five "johns", opencv-doc's three face photos), each labelled by eye: a
// broad smile, a slight (closed or nearly closed) smile, a neutral face, talking, a laugh, a
// grimace. Every face in a photo goes through the head module's own detector, shape predictor
// and measures on the photo prepared as a camera frame. The thresholds were set on the tuning set
// (dlib's group photos and three of the johns) and the first half of opencv-doc's Megamind.avi;
// the held-out set (the other two johns and opencv-doc's photos) and the video's second half are
// the ones to judge them by. The video, a talking face, also runs at its own speed through the
// real model, face position and expression events at 30 frames a second with the shipped
// settings, which gives the clicks that talk would make. Run: build/bench/bench_face_measures.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "scripts/core/model.h"
#include "scripts/gesture_events/mouth_trigger_event.h"
#include "scripts/head_module/face_detector.h"
#include "scripts/head_module/head_landmark_detector.h"
#include "scripts/head_module/head_module.h"
#include "scripts/head_module/head_position.h"
#include "scripts/head_module/resting_face.h"
#include "scripts/head_module/shape_predictor.h"
#include "scripts/tools/config.h"
#include "tests/support/covered_face.h"
#include "tests/support/face_video.h"
#include "tests/support/paths.h"
#include "tests/support/stepped_clock.h"
#include "tests/support/talking_face.h"

namespace {

namespace fs = std::filesystem;

enum Label { Smile, Slight, Neutral, Talk, Laugh, Grimace, kLabels };
const char* const kLabelNames[kLabels] = {"broad smile", "slight smile", "neutral", "talking", "laugh", "grimace"};

// A face in a photo: the file under dlib's examples (or an opencv-doc photo), where its face box
// is centred in the photo prepared as a camera frame (-1: the photo's one face), and its label.
struct Face {
    const char* file;
    int x, y;
    Label label;
};

const std::vector<Face> kTuningFaces = {
    {"faces/2008_001009.jpg", 302, 451, Smile},
    {"faces/2008_001009.jpg", 321, 210, Laugh},
    {"faces/2008_001322.jpg", 500, 251, Smile},
    {"faces/2008_001322.jpg", 337, 318, Smile},
    {"faces/2008_001322.jpg", 186, 255, Slight},
    {"faces/2008_002079.jpg", 81, 273, Neutral},
    {"faces/2008_002079.jpg", 585, 249, Smile},
    {"faces/2008_002470.jpg", 385, 265, Neutral},
    {"faces/2008_002470.jpg", 105, 225, Neutral},
    {"faces/2008_002470.jpg", 449, 97, Neutral},
    {"faces/2008_002506.jpg", 484, 169, Smile},
    {"faces/2008_002506.jpg", 224, 141, Smile},
    {"faces/2008_002506.jpg", 334, 182, Grimace},
    {"faces/2008_004176.jpg", -1, -1, Smile},
    {"faces/2008_007676.jpg", 169, 209, Smile},
    {"faces/2008_007676.jpg", 273, 177, Smile},
    {"faces/2009_004587.jpg", 307, 141, Slight},
    {"faces/2009_004587.jpg", 481, 501, Smile},
    {"faces/Tom_Cruise_avp_2014_4.jpg", -1, -1, Smile},
    {"faces/bald_guys.jpg", 41, 441, Smile},
    {"faces/bald_guys.jpg", 369, 273, Smile},
    {"faces/bald_guys.jpg", 161, 305, Neutral},
    {"faces/bald_guys.jpg", 209, 169, Smile},
    {"faces/bald_guys.jpg", 145, 441, Neutral},
    {"faces/bald_guys.jpg", 281, 297, Slight},
    {"faces/bald_guys.jpg", 49, 57, Neutral},
    {"faces/bald_guys.jpg", 201, 65, Neutral},
    {"faces/bald_guys.jpg", 509, 83, Smile},
    {"faces/bald_guys.jpg", 377, 449, Smile},
    {"faces/bald_guys.jpg", 49, 153, Neutral},
    {"faces/bald_guys.jpg", 281, 425, Neutral},
    {"faces/bald_guys.jpg", 305, 153, Neutral},
    {"johns/John_Salley/000179_02159509.jpg", -1, -1, Smile},
    {"johns/John_Salley/000183_02159543.jpg", -1, -1, Smile},
    {"johns/John_Salley/000186_02159346.jpg", -1, -1, Smile},
    {"johns/John_Salley/000189_02159361.jpg", -1, -1, Smile},
    {"johns/John_Salley/000190_02159501.jpg", -1, -1, Smile},
    {"johns/John_Salley/000192_02159531.jpg", -1, -1, Smile},
    {"johns/John_Salley/000194_02159572.jpg", -1, -1, Smile},
    {"johns/John_Salley/000197_02159322.jpg", -1, -1, Smile},
    {"johns/John_Salley/000197_02159525.jpg", -1, -1, Smile},
    {"johns/John_Salley/000198_02159470.jpg", -1, -1, Smile},
    {"johns/John_Salley/000200_02159354.jpg", -1, -1, Smile},
    {"johns/John_Savage/000264_01099001.jpg", -1, -1, Smile},
    {"johns/John_Savage/000274_01099061.jpg", -1, -1, Smile},
    {"johns/John_Savage/000277_01099000.jpg", -1, -1, Smile},
    {"johns/John_Savage/000289_01099139.jpg", -1, -1, Smile},
    {"johns/John_Savage/000290_01099067.jpg", -1, -1, Smile},
    {"johns/John_Savage/000290_01099090.jpg", -1, -1, Slight},
    {"johns/John_Savage/000291_01099023.jpg", -1, -1, Smile},
    {"johns/John_Savage/000291_01099214.jpg", -1, -1, Smile},
    {"johns/John_Savage/000293_01099081.jpg", -1, -1, Smile},
    {"johns/John_Savage/000296_01099007.jpg", -1, -1, Smile},
    {"johns/John_Savage/000299_01099008.jpg", -1, -1, Smile},
    {"johns/John_Schneider/000288_00925786.jpg", -1, -1, Smile},
    {"johns/John_Schneider/000302_00925785.jpg", -1, -1, Neutral},
    {"johns/John_Schneider/000307_00925823.jpg", -1, -1, Smile},
    {"johns/John_Schneider/000325_00925954.jpg", -1, -1, Smile},
    {"johns/John_Schneider/000326_00925765.jpg", -1, -1, Smile},
    {"johns/John_Schneider/000326_00926089.jpg", -1, -1, Slight},
    {"johns/John_Schneider/000326_00926128.jpg", -1, -1, Neutral},
    {"johns/John_Schneider/000326_00926139.jpg", -1, -1, Slight},
    {"johns/John_Schneider/000329_00925859.jpg", -1, -1, Smile},
    {"johns/John_Schneider/000329_00925963.jpg", -1, -1, Neutral},
    {"johns/John_Schneider/000331_00926012.jpg", -1, -1, Neutral},
};

const std::vector<Face> kHeldOutFaces = {
    {"johns/John_Shimkus/000373_03228153.jpg", -1, -1, Talk},
    {"johns/John_Shimkus/000375_03227651.jpg", -1, -1, Slight},
    {"johns/John_Shimkus/000376_02340068.jpg", -1, -1, Slight},
    {"johns/John_Shimkus/000378_02340151.jpg", -1, -1, Talk},
    {"johns/John_Shimkus/000378_03227610.jpg", -1, -1, Talk},
    {"johns/John_Shimkus/000383_03227939.jpg", -1, -1, Talk},
    {"johns/John_Shimkus/000385_03227766.jpg", -1, -1, Slight},
    {"johns/John_Shimkus/000388_03227773.jpg", -1, -1, Neutral},
    {"johns/John_Shimkus/000390_03227666.jpg", -1, -1, Talk},
    {"johns/John_Shimkus/000394_02340150.jpg", -1, -1, Smile},
    {"johns/John_Shimkus/000396_03227722.jpg", -1, -1, Neutral},
    {"johns/John_Simm/000288_00470387.jpg", -1, -1, Talk},
    {"johns/John_Simm/000297_00470170.jpg", -1, -1, Smile},
    {"johns/John_Simm/000300_00470148.jpg", -1, -1, Smile},
    {"johns/John_Simm/000304_00470122.jpg", -1, -1, Smile},
    {"johns/John_Simm/000305_00470162.jpg", -1, -1, Smile},
    {"johns/John_Simm/000305_00470717.jpg", -1, -1, Smile},
    {"johns/John_Simm/000306_00470222.jpg", -1, -1, Neutral},
    {"johns/John_Simm/000306_00470223.jpg", -1, -1, Neutral},
    {"johns/John_Simm/000309_00470287.jpg", -1, -1, Neutral},
    {"johns/John_Simm/000310_00470421.jpg", -1, -1, Talk},
    {"johns/John_Simm/000310_00470511.jpg", -1, -1, Smile},
    {"face_swapped.jpg", -1, -1, Neutral},
    {"227943776_1.jpg", -1, -1, Smile},
    {"230501201_1.jpg", -1, -1, Neutral},
};

zv::HeadLandmarkDetector& detector() {
    static zv::HeadLandmarkDetector instance;
    return instance;
}

using Measure = zv::test::MouthMeasures;

// How far the shape predictor's mouth moves with the face's box (HeadLandmarkDetector::mouth_fit)
// on each labelled face measured, by label.
std::map<Label, std::vector<double>> fits;

// The labelled face of a photo, measured; none when the photo or the face is not found.
std::optional<Measure> measure_face(const Face& face) {
    // dlib's files lie in its folders, opencv-doc's photos stand alone.
    const std::string file = face.file;
    const fs::path path = file.find('/') != std::string::npos ? zv::test::dlib_example(file)
                                                              : zv::test::opencv_sample(file);
    const cv::Mat photo = cv::imread(path.string());
    if (photo.empty()) return std::nullopt;
    const cv::Mat gray = detector()._process_frame(photo);
    static const zv::FaceDetector faces;
    static const zv::ShapePredictor predictor(zv::HeadLandmarkDetector::HEAD_MODEL_PATH);
    const std::vector<zv::FaceBox> found = faces.detect(gray);
    const zv::FaceBox* best = nullptr;
    double nearest = 40;  // pixels: a labelled face is looked for where it was found when labelled
    for (const zv::FaceBox& box : found) {
        if (face.x < 0) {
            best = &box;
            break;
        }
        const double d = std::hypot((box.left + box.right) / 2.0 - face.x, (box.top + box.bottom) / 2.0 - face.y);
        if (d < nearest) {
            nearest = d;
            best = &box;
        }
    }
    if (!best) return std::nullopt;
    const zv::imutils::FaceShape shape =
        zv::imutils::shape_to_np(predictor(gray, dlib::rectangle(best->left, best->top, best->right, best->bottom)));
    fits[face.label].push_back(detector().mouth_fit(
        gray, shape, cv::Rect(cv::Point(static_cast<int>(best->left), static_cast<int>(best->top)),
                              cv::Point(static_cast<int>(best->right), static_cast<int>(best->bottom)))));
    return zv::test::mouth_measures(shape);
}

double quantile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(std::lround(q * static_cast<double>(v.size() - 1)))];
}

void print_distribution(const char* what, const std::vector<double>& v) {
    if (v.empty()) return;
    std::printf("    %-18s n %3zu  min %.3f  p10 %.3f  median %.3f  p90 %.3f  max %.3f\n", what, v.size(),
                quantile(v, 0), quantile(v, 0.1), quantile(v, 0.5), quantile(v, 0.9), quantile(v, 1));
}

// The states a face held in an expression takes with the shipped settings, its mouth `widening`
// times as wide as at rest.
std::array<bool, 7> states(const Measure& m, double widening = 1.0) {
    const zv::Value b = zv::Value::dict({{"mouth_width_ratio", m.width}, {"mouth_widening", widening},
                                         {"mouth_steady", 1.0}, {"mar", m.mar},
                                         {"distance_bw_eye_and_eyebrows", 0.0}, {"ear", 1.0},
                                         {"head_turn_ratio", 1.0}});
    return zv::HeadPosition::face_states(b, zv::Config().get_data_copy("modules/head"));
}

void report_photos(const char* set, const std::vector<Face>& faces) {
    std::map<Label, std::vector<Measure>> by_label;
    int missing = 0;
    for (const Face& face : faces) {
        const std::optional<Measure> m = measure_face(face);
        if (m)
            by_label[face.label].push_back(*m);
        else
            ++missing;
    }
    std::printf("\n%s: %zu faces%s\n", set, faces.size() - missing,
                missing ? (", " + std::to_string(missing) + " not found").c_str() : "");
    for (const auto& [measure_name, value] : {std::pair{"mouth_width_ratio", &Measure::width}, std::pair{"mar", &Measure::mar}}) {
        std::printf("  %s\n", measure_name);
        for (const auto& [label, ms] : by_label) {
            std::vector<double> v;
            for (const Measure& m : ms) v.push_back(m.*value);
            print_distribution(kLabelNames[label], v);
        }
    }
    std::printf("  with the shipped open_mouth threshold (left-clicks):\n");
    for (const auto& [label, ms] : by_label) {
        int open = 0;
        for (const Measure& m : ms) open += states(m)[1];
        std::printf("    %-18s open_mouth %2d of %2zu\n", kLabelNames[label], open, ms.size());
    }
}

// The same person at rest and with an expression: each face of a John's folder against the
// rest learned from that person's other faces that are not broad smiles (neutral, slight smiles,
// talk), as if they had been seen for a while. How much wider the mouth is than at rest, and how
// much further open.
void report_against_rest(const char* set, const std::vector<Face>& faces, bool tune) {
    std::map<std::string, std::vector<std::pair<Label, Measure>>> people;
    for (const Face& face : faces) {
        const std::string file = face.file;
        if (file.rfind("johns/", 0) != 0) continue;
        const std::optional<Measure> m = measure_face(face);
        if (m) people[file.substr(6, file.find('/', 6) - 6)].emplace_back(face.label, *m);
    }
    std::printf("\n%s, against the same person's rest (widening = width / rest width):\n", set);
    std::map<Label, std::vector<double>> widening, opening;
    for (const auto& [person, measured] : people) {
        int at_rest = 0;
        for (const auto& [label, m] : measured) at_rest += label != Smile;
        std::printf("  %s: %zu faces, %d not broad smiles%s\n", person.c_str(), measured.size(), at_rest,
                    at_rest < 2 ? " (no rest to learn: left out)" : "");
        if (at_rest < 2) continue;
        for (size_t i = 0; i < measured.size(); ++i) {
            // Each of the other faces held still for two seconds.
            zv::RestingFacePtr rest = std::make_shared<zv::RestingFace>();
            for (size_t j = 0; j < measured.size(); ++j)
                if (j != i && measured[j].first != Smile)
                    for (int n = 0; n < 60; ++n) rest = rest->with(measured[j].second.width, measured[j].second.mar);
            if (!rest->known()) continue;
            const auto& [label, m] = measured[i];
            widening[label].push_back(m.width / *rest->mouth_width_ratio());
            opening[label].push_back(m.mar - *rest->mar());
            std::printf("    %-12s width %.3f rest %.3f widening %.3f   mar %.3f rest %.3f\n", kLabelNames[label],
                        m.width, *rest->mouth_width_ratio(), m.width / *rest->mouth_width_ratio(), m.mar,
                        *rest->mar());
        }
    }
    for (const auto& [label, v] : widening) print_distribution(kLabelNames[label], v);
    if (tune) {
        std::printf("  smiling at other smile_widening thresholds (broad smiles, other faces):\n   ");
        for (const double on : {1.06, 1.08, 1.1, 1.11, 1.12, 1.14, 1.16}) {
            int smiles = 0, others = 0;
            for (const auto& [label, v] : widening)
                for (double w : v) (label == Smile ? smiles : others) += w > on;
            std::printf("  %.2f: %d, %d", on, smiles, others);
        }
        std::printf("\n");
    }
    std::printf("  with the shipped smile_widening (right-clicks when held):\n");
    for (const auto& [label, v] : widening) {
        int smiling = 0;
        for (size_t i = 0; i < v.size(); ++i) smiling += states(Measure{0, 0}, v[i])[0];
        std::printf("    %-18s smiling %2d of %2zu\n", kLabelNames[label], smiling, v.size());
    }
}

// Megamind.avi frame by frame as the head module follows it: the 68 points, none where no face is
// found.
std::vector<std::optional<zv::imutils::FaceShape>> video_faces(const std::vector<cv::Mat>& frames) {
    std::vector<std::optional<zv::imutils::FaceShape>> shapes;
    for (const cv::Mat& frame : frames) shapes.push_back(detector().find_face(detector()._process_frame(frame)));
    return shapes;
}

// Hands the model the points of the video frame the clock has reached.
class VideoFace : public zv::LandmarkDetector {
public:
    static inline const std::vector<std::optional<zv::imutils::FaceShape>>* shapes = nullptr;
    static inline size_t frame = 0;
    void get_raw_data(zv::RawData& raw_data, const cv::Mat&) override {
        if ((*shapes)[frame]) zv::test::add_face(raw_data, *(*shapes)[frame]);
    }
};

struct Click {
    bool left;
    size_t frame;  // of the video
};

// The video at its own rate through the model at 30 frames a second, with the settings in memory:
// the clicks of the open mouth and of the smile.
std::vector<Click> video_clicks(const std::vector<std::optional<zv::imutils::FaceShape>>& shapes, double video_fps) {
    zv::test::SteppedClock clock;
    zv::ModuleKind kind = zv::HeadModule::kind();
    kind.module_class = nullptr;
    kind.landmark_detector_class = zv::landmark_detector_class<VideoFace>();
    VideoFace::shapes = &shapes;
    VideoFace::frame = 0;
    zv::Model model;
    model.add_module("head", kind.create());
    model.add_gesture("head", "open_mouth_gesture", {zv::Primitive("open_mouth", true)});
    model.add_gesture("head", "smiling_gesture", {zv::Primitive("smiling", true)});
    std::vector<Click> clicks;
    auto event = [&](zv::SimpleGestureEventPtr e, bool left) {
        e->set_trigger_functions({{"click", [&, left](const zv::TriggerArgs&) { clicks.push_back({left, VideoFace::frame}); }}});
        e->set_bodypart_names({{"head", "head"}});
        return e;
    };
    model.switch_events({}, {{"left", event(std::make_shared<zv::OpenMouthEvent>(), true)},
                             {"right", event(std::make_shared<zv::SmilingEvent>(), false)}});
    const cv::Mat image(4, 4, CV_8UC3);
    for (int k = 0;; ++k) {
        VideoFace::frame = static_cast<size_t>(k / 30.0 * video_fps);
        if (VideoFace::frame >= shapes.size()) break;
        model.process_frame(image);
        clock.frame();
    }
    return clicks;
}

// What tells a mouth under a hand: how far the shape predictor's mouth moves with the face's box,
// on the uncovered photos' faces (labelled) and on the pictures of covered_face.h (a hand over
// the mouth and chin of the tuning faces, face_swapped.jpg, 230501201_1.jpg and Megamind.avi's
// frames 15 to 105, or of the held-out ones, 227943776_1.jpg and frames 150 to 240), where the
// detector still finds the face. "modules/head/mouth_fit" was set on the tuning photos and
// tuning pictures only.
void report_fit(const char* set, const std::vector<Face>& faces, bool held_out) {
    fits.clear();
    for (const Face& face : faces) measure_face(face);
    const double clear = zv::Config().get_number("modules/head/mouth_fit");
    std::printf("\n%s: mouth_fit of the uncovered faces (shipped threshold %.4f)\n", set, clear);
    std::vector<double> uncovered;
    for (const auto& [label, v] : fits) {
        print_distribution(kLabelNames[label], v);
        uncovered.insert(uncovered.end(), v.begin(), v.end());
    }
    std::vector<std::pair<std::string, cv::Mat>> pictures;
    if (held_out) {
        pictures.push_back({"227943776_1.jpg", zv::test::face_frame("227943776_1.jpg", 0.75)});
    } else {
        pictures.push_back({"face_swapped.jpg", zv::test::face_frame("face_swapped.jpg", 0.75)});
        pictures.push_back({"230501201_1.jpg", zv::test::face_frame("230501201_1.jpg", 0.55)});
    }
    const std::vector<cv::Mat> video = zv::test::megamind_video();
    for (size_t i = held_out ? 150 : 15; i <= (held_out ? 240u : 105u) && i < video.size(); i += 30)
        pictures.push_back({"Megamind.avi " + std::to_string(i), video[i]});
    const zv::test::HandCutout hands[] = {zv::test::hand_cutout("handSrc.jpg"), zv::test::hand_cutout("handDst.jpg")};
    static const zv::FaceDetector finder;
    static const zv::ShapePredictor predictor(zv::HeadLandmarkDetector::HEAD_MODEL_PATH);
    auto fit_of = [&](const cv::Mat& picture, zv::test::FacePoints* points) -> std::optional<double> {
        const cv::Mat gray = detector()._process_frame(picture);
        const std::vector<zv::FaceBox> boxes = finder.detect(gray);
        if (boxes.empty()) return std::nullopt;
        const zv::FaceBox& b = boxes[0];
        const zv::imutils::FaceShape shape =
            zv::imutils::shape_to_np(predictor(gray, dlib::rectangle(b.left, b.top, b.right, b.bottom)));
        if (points) *points = shape;
        return detector().mouth_fit(gray, shape, cv::Rect(cv::Point(static_cast<int>(b.left), static_cast<int>(b.top)),
                                                          cv::Point(static_cast<int>(b.right), static_cast<int>(b.bottom))));
    };
    std::vector<double> covered;
    int lost = 0;
    for (const auto& [name, picture] : pictures) {
        zv::test::FacePoints points;
        if (!fit_of(picture, &points)) continue;
        for (const auto& hand : hands)
            for (const zv::test::CoverShape& shape : zv::test::cover_shapes()) {
                const zv::test::CoveredFace c = zv::test::cover_mouth(picture, points, hand, shape);
                if (!c.covers) continue;
                const std::optional<double> fit = fit_of(c.picture, nullptr);
                if (fit)
                    covered.push_back(*fit);
                else
                    ++lost;
            }
    }
    std::printf("  covered pictures: %d without a face found\n", lost);
    print_distribution("covered, found", covered);
    auto above = [](const std::vector<double>& v, double t) {
        return static_cast<int>(std::count_if(v.begin(), v.end(), [t](double x) { return x > t; }));
    };
    std::printf("  not seen clearly at the shipped threshold: covered %d of %zu, uncovered %d of %zu\n",
                above(covered, clear), covered.size(), above(uncovered, clear), uncovered.size());
    if (!held_out) {
        std::printf("  at other thresholds (covered, uncovered):\n   ");
        for (const double t : {0.005, 0.006, 0.0065, 0.007, 0.0075, 0.008, 0.009, 0.01})
            std::printf("  %.4f: %d, %d", t, above(covered, t), above(uncovered, t));
        std::printf("\n");
    }
}

void BM_FaceMeasures(benchmark::State& state) {
    try {
        zv::test::dlib_example("johns");
    } catch (const std::exception&) {
        state.SkipWithError("dlib's example photos are missing (package libdlib19.1)");
        return;
    }
    for (auto _ : state) {
        const zv::Value head = zv::Config().get_data_copy("modules/head");
        std::printf("\nshipped: smile_widening %s (release %s), open_mouth %s (release %s), trigger_count %s\n",
                    head["smile_widening"].repr().c_str(), head["release"]["smile_widening"].repr().c_str(),
                    head["open_mouth"].repr().c_str(), head["release"]["open_mouth"].repr().c_str(),
                    zv::Config().get_data("events/mouth_events/trigger_count").repr().c_str());
        report_photos("tuning photos", kTuningFaces);
        report_photos("held-out photos (judge by these)", kHeldOutFaces);
        report_against_rest("tuning photos", kTuningFaces, true);
        report_against_rest("held-out photos (judge by these)", kHeldOutFaces, false);
        report_fit("tuning photos and pictures", kTuningFaces, false);
        report_fit("held-out photos and pictures (judge by these)", kHeldOutFaces, true);

        const std::vector<cv::Mat> frames = zv::test::megamind_video();
        if (frames.empty()) {
            state.SkipWithError("opencv-doc's Megamind.avi is missing");
            return;
        }
        const auto shapes = video_faces(frames);
        const size_t frames_half = frames.size() / 2;
        // Frames 189 to 199 smile; the rest is talk.
        for (const auto& [name, from, to] : {std::tuple{"Megamind.avi, first half (tuning)", size_t(0), frames_half},
                                             std::tuple{"Megamind.avi, second half (held out)", frames_half,
                                                        frames.size()}}) {
            std::vector<double> width, mar, smile_width;
            int lost = 0;
            for (size_t i = from; i < to; ++i) {
                if (!shapes[i]) {
                    ++lost;
                    continue;
                }
                const Measure m = zv::test::mouth_measures(*shapes[i]);
                if (i >= 189 && i <= 199) {
                    smile_width.push_back(m.width);
                    continue;
                }
                width.push_back(m.width);
                mar.push_back(m.mar);
            }
            std::printf("\n%s: frames %zu to %zu, %d without a face\n", name, from, to - 1, lost);
            print_distribution("talk width", width);
            print_distribution("talk mar", mar);
            print_distribution("smile width", smile_width);
        }
        constexpr double kVideoFps = 23.976;
        std::printf("\nMegamind.avi at its own speed through the model at 30 frames a second, shipped settings:\n");
        for (const Click& click : video_clicks(shapes, kVideoFps))
            std::printf("  %s click at %.2f s (video frame %zu)\n", click.left ? "left" : "right",
                        click.frame / kVideoFps, click.frame);

        // How the open-mouth threshold, the frames it must be held and the smile's widening were
        // chosen: the clicks of the tuning half alone (release 0.2 and 0.06 below the threshold).
        zv::ConfigEditor& editor = zv::Config().get_editor();
        const zv::Value count = zv::Config().get_data("events/mouth_events/trigger_count");
        const std::vector<std::optional<zv::imutils::FaceShape>> tuning(shapes.begin(),
                                                                        shapes.begin() + static_cast<long>(frames_half));
        std::printf("\n  clicks of the tuning half's talk (left for open_mouth, right for smile_widening):\n");
        for (const int frames : {3, 4, 5}) {
            editor.update("events/mouth_events/trigger_count", zv::Value(frames));
            std::printf("    held %d frames, left:", frames);
            for (const double on : {0.6, 0.65, 0.7, 0.75, 0.8, 0.9, 1.0}) {
                editor.update("modules/head/open_mouth", zv::Value(on));
                editor.update("modules/head/release/open_mouth", zv::Value(on - 0.2));
                int left = 0;
                for (const Click& click : video_clicks(tuning, kVideoFps)) left += click.left;
                std::printf("  %.2f: %d", on, left);
            }
            editor.update("modules/head/open_mouth", head["open_mouth"]);
            editor.update("modules/head/release/open_mouth", head["release"]["open_mouth"]);
            std::printf("\n    held %d frames, right:", frames);
            for (const double on : {1.06, 1.08, 1.1, 1.11, 1.12, 1.14, 1.16}) {
                editor.update("modules/head/smile_widening", zv::Value(on));
                editor.update("modules/head/release/smile_widening", zv::Value(on - 0.06));
                int right = 0;
                for (const Click& click : video_clicks(tuning, kVideoFps)) right += !click.left;
                std::printf("  %.2f: %d", on, right);
            }
            editor.update("modules/head/smile_widening", head["smile_widening"]);
            editor.update("modules/head/release/smile_widening", head["release"]["smile_widening"]);
            std::printf("\n");
        }
        editor.update("events/mouth_events/trigger_count", count);
        editor.update("modules/head/open_mouth", head["open_mouth"]);
        editor.update("modules/head/release/open_mouth", head["release"]["open_mouth"]);
    }
}
BENCHMARK(BM_FaceMeasures)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
