#pragma once
// Small hand-made bodies and pose-sample files for the body module's tests.
#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "scripts/body_module/body_landmark_detector.h"
#include "scripts/body_module/classification/pose_classification.h"

namespace zv::test {

inline cv::Vec3f& at(LandmarkArray& pose, const char* name) { return pose[pose_landmark_index(name)]; }

// A person standing with the hips at (300, 300): the torso (100 pixels) decides the pose size
// (250), every point lies nearer than that to the hips.
inline LandmarkArray standing_pose() {
    LandmarkArray p(33, cv::Vec3f(300, 160, 0));  // the face
    for (int side : {1, -1}) {
        const std::string s = side == 1 ? "left_" : "right_";
        const float x = static_cast<float>(side);
        at(p, (s + "hip").c_str()) = {300 + 20 * x, 300, 0};
        at(p, (s + "shoulder").c_str()) = {300 + 40 * x, 200, 0};
        at(p, (s + "elbow").c_str()) = {300 + 45 * x, 250, 0};
        for (const char* hand : {"wrist", "pinky", "index", "thumb"}) at(p, (s + hand).c_str()) = {300 + 48 * x, 300, 0};
        at(p, (s + "knee").c_str()) = {300 + 20 * x, 380, 0};
        for (const char* foot : {"ankle", "heel", "foot_index"}) at(p, (s + foot).c_str()) = {300 + 20 * x, 460, 0};
    }
    return p;
}

// One sample row: the name, then x, y, z of every point.
inline std::string sample_row(const std::string& name, const LandmarkArray& pose) {
    std::string row = name;
    for (const cv::Vec3f& v : pose)
        for (int c = 0; c < 3; ++c) {
            char buffer[32];
            row += ',';
            row.append(buffer, std::to_chars(std::begin(buffer), std::end(buffer), v[c]).ptr);
        }
    return row + "\n";
}

inline void write_file(const std::filesystem::path& path, const std::string& content) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

}  // namespace zv::test

#include "scripts/core/raw_data.h"

namespace zv::test {

// The detector's landmarks for a pose: the 33 points (unless `full` is false), then the five
// extremity points.
inline LandmarkMapPtr body_landmarks(const LandmarkArray& pose, bool full = true) {
    RawData raw;
    auto coords = [](const cv::Vec3f& v) { return Coords{v[0], v[1], v[2]}; };
    if (full)
        for (size_t i = 0; i < kPoseLandmarkNames.size(); ++i)
            raw.add_landmark("body", std::string(kPoseLandmarkNames[i]), coords(pose[i]));
    for (const ExtremityLandmark& e : kExtremityLandmarks)
        raw.add_landmark("body", std::string(e.name), coords(pose[e.index]));
    return raw.get_data("body");
}

// A data folder with the body settings the tests use, and pose-sample folders (empty unless
// filled). The body position's class settings are read from it.
inline const char* const kBodyConfig = R"({
    "modules": {"body": {"mode": "no_equipment", "min_confidence_threshold": 4.0, "min_confidence_band": 1.0,
                         "extremity_circle_radius": 20, "extremity_circle_band": 5,
                         "extremity_visibility_threshold": 0.5, "ankle_visibility_threshold": 0.5,
                         "gestures_max_pos_queue": 3, "dropout_time": 0.2,
                         "away_time": 2.5}},
    "body_gestures": {
        "exercises": {"no_equipment": {"walking": {}, "squat": {}}, "equipment": {"curl": {}}},
        "extremity_triggers": {
            "hit": {"landmark": "left_wrist_extremity", "coordinates": [100, 200]},
            "duck": {"landmark": "nose_extremity", "coordinates": [300, 100]},
            "kick": {"landmark": "left_knee", "coordinates": [320, 380]}}}})";

}  // namespace zv::test
