#pragma once
// Makes the pose-sample files the classifier loads: a kinematic skeleton posed in the ways people
// hold each class (standing with the arms hanging, forward, on the hips or crossed, or partway
// into a squat; squats with any of those arms; one knee up with the arms swinging or not, the
// right knee's samples the left's in a mirror; curls with the elbows at the sides), filmed by a
// camera at any height from the knees to above the head and from up to 40 degrees aside, and
// written as the pose tracker reports a user in the mirrored picture (x, y in pixels of a 640x480
// frame, z from the hips in frame widths). Its own seeded random source varies proportions, place,
// size, angles and noise, so every machine writes the same bytes.
#include <filesystem>
#include <string>
#include <vector>

namespace zv::pose_samples {

// Samples of a class of one shape; classes of many shapes get two or three times as many.
inline constexpr int SAMPLES_PER_CLASS = 300;

struct SampleFile {
    std::string mode;        // "no_equipment" or "equipment"
    std::string class_name;  // the file is <class_name>.csv
    std::string content;     // one row a sample: "<class>_<nn>", then x, y, z of the 33 points
};

// Every file of both modes.
std::vector<SampleFile> generate();

// Writes the files into <body_folder>/<mode>/, leaving files that already hold the same bytes
// untouched. Returns the number of files written.
int write(const std::filesystem::path& body_folder);

}  // namespace zv::pose_samples
