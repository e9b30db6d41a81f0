/*
 * Pins down the generated pose sample files: their names and order, their text format, the
 * symmetry between left and right steps, and their exact bytes. Most checks call the generator
 * afresh and inspect its output in memory; the last one compares that output with the files on
 * disk and tries the writer. Because the bytes are compared exactly, a deliberate change to the
 * generator needs a new digest and rebuilt files.
 */
#include "scripts/body_module/classification/pose_sample_generator.h"

#include <gtest/gtest.h>

#include <charconv>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "scripts/body_module/classification/pose_classification.h"
#include "tests/body_module/body_fixtures.h"
#include "tests/support/data_folder.h"
#include "tests/support/paths.h"

namespace zv {
namespace {

// getline yields no empty last part, so text ending in the separator gives no extra row: "a\nb\n"
// splits into two parts. An empty field at the end of a row would be dropped too and show up as a
// wrong field count.
std::vector<std::string> split(const std::string& text, char at) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, at);) parts.push_back(part);
    return parts;
}

TEST(PoseSampleGenerator, SameBytesEveryTimeInTheSampleFormat) {
    const std::vector<pose_samples::SampleFile> files = pose_samples::generate();
    const std::vector<pose_samples::SampleFile> again = pose_samples::generate();
    std::vector<std::string> names;
    for (size_t i = 0; i < files.size(); ++i) {
        names.push_back(files[i].mode + "/" + files[i].class_name);
        EXPECT_EQ(files[i].content, again[i].content) << names.back();
    }
    EXPECT_EQ(names, (std::vector<std::string>{
                         "no_equipment/idle", "no_equipment/walking_left", "no_equipment/walking_right",
                         "no_equipment/squat_down", "no_equipment/squat_up", "no_equipment/jumping_jack_open",
                         "no_equipment/jumping_jack_closed", "equipment/idle", "equipment/bicep_curl_up",
                         "equipment/bicep_curl_down", "equipment/shoulder_press_up", "equipment/shoulder_press_down"}));

    for (const auto& file : files) {
        ASSERT_EQ(file.content.back(), '\n');
        EXPECT_EQ(file.content.find('\r'), std::string::npos);
        const std::vector<std::string> rows = split(file.content, '\n');
        ASSERT_GE(rows.size(), static_cast<size_t>(pose_samples::SAMPLES_PER_CLASS)) << file.class_name;
        for (size_t r = 0; r < rows.size(); ++r) {
            const std::vector<std::string> fields = split(rows[r], ',');
            // One name plus x, y and z for 33 landmarks: 1 + 33 * 3 = 100.
            ASSERT_EQ(fields.size(), 100u);
            // Row numbers have at least two digits: row 7 of idle is idle_07, row 12 is idle_12.
            EXPECT_EQ(fields[0], file.class_name + (r < 10 ? "_0" : "_") + std::to_string(r));
            for (size_t f = 1; f < fields.size(); ++f) {
                // Shortest text that reads back as the same 32-bit float.
                float value = 0;
                // Text that is no number leaves value at 0, and trailing characters are not read;
                // either way the text written back differs from the field and the check fails.
                std::from_chars(fields[f].data(), fields[f].data() + fields[f].size(), value);
                char buffer[32];
                const std::string shortest(buffer, std::to_chars(std::begin(buffer), std::end(buffer), value).ptr);
                ASSERT_EQ(fields[f], shortest) << file.class_name << " row " << r;
            }
        }
    }
}

// A knee lifted on either side is as near to a pose as the other knee to the pose's mirror image.
TEST(PoseSampleGenerator, TheRightStepsAreTheLeftStepsInAMirror) {
    std::map<std::string, std::vector<std::string>> rows;
    for (const auto& file : pose_samples::generate())
        if (file.mode == "no_equipment") rows[file.class_name] = split(file.content, '\n');
    // References into a std::map stay valid when the next line adds or looks up another key.
    const auto& left = rows["walking_left"];
    const auto& right = rows["walking_right"];
    ASSERT_EQ(left.size(), right.size());
    // Returns at the first replacement, otherwise the second pair would turn "right" back into
    // "left". A name with neither word is its own twin.
    auto other_side = [](std::string name) {
        for (const auto& [from, to] : {std::pair<std::string, std::string>{"left", "right"}, {"right", "left"}})
            if (const size_t at = name.find(from); at != std::string::npos) return name.replace(at, from.size(), to);
        return name;
    };
    for (size_t r = 0; r < left.size(); ++r) {
        const std::vector<std::string> l = split(left[r], ','), m = split(right[r], ',');
        ASSERT_EQ(l.size(), m.size());
        for (size_t point = 0; point < kPoseLandmarkNames.size(); ++point) {
            const size_t twin = static_cast<size_t>(pose_landmark_index(other_side(std::string(kPoseLandmarkNames[point]))));
            // Field 0 is the row name, so point 11 sits in fields 34, 35 and 36.
            const double x = std::stod(l[1 + 3 * point]), y = std::stod(l[2 + 3 * point]), z = std::stod(l[3 + 3 * point]);
            // The mirror axis is x = 320: 200 becomes 440. Only x gets a tolerance, since 640 - x
            // may need rounding to a 32-bit float; y and z are copied unchanged.
            ASSERT_NEAR(std::stod(m[1 + 3 * twin]), 640 - x, 1e-3) << "row " << r << " " << kPoseLandmarkNames[point];
            ASSERT_EQ(std::stod(m[2 + 3 * twin]), y) << "row " << r << " " << kPoseLandmarkNames[point];
            ASSERT_EQ(std::stod(m[3 + 3 * twin]), z) << "row " << r << " " << kPoseLandmarkNames[point];
        }
    }
}

// The files are built on every machine, so every machine must write the same bytes. This digest
// changes only with the generator itself; a machine that gets another one computes differently
// (a library function or a fused multiply-add slipped into the arithmetic).
TEST(PoseSampleGenerator, WritesTheSameBytesOnEveryMachine) {
    uint64_t digest = 0xcbf29ce484222325ull;  // FNV-1a
    // The closing zero byte marks where each string ends, so moving a character from one string to
    // the next changes the digest. Reading bytes as unsigned char keeps values above 127 the same
    // where char is signed. File order counts as well.
    for (const auto& file : pose_samples::generate())
        for (const std::string* part : {&file.mode, &file.class_name, &file.content})
            for (unsigned char c : *part + '\0') digest = (digest ^ c) * 0x100000001b3ull;
    EXPECT_EQ(digest, 0x0096ad2770fec2abull);
}

TEST(PoseSampleGenerator, TheBuildWroteTheFilesTheProgramLoads) {
    for (const auto& file : pose_samples::generate()) {
        // Binary mode keeps line endings as they are on disk. A file that cannot be opened reads
        // as empty text and fails the comparison.
        std::ifstream in(test::source_dir() / "data/ml_models/body" / file.mode / (file.class_name + ".csv"),
                         std::ios::binary);
        std::ostringstream held;
        held << in.rdbuf();
        EXPECT_EQ(held.str(), file.content) << file.mode << "/" << file.class_name;
    }
    test::TempDataFolder folder;
    EXPECT_EQ(pose_samples::write(folder.path()), 12);
    EXPECT_EQ(pose_samples::write(folder.path()), 0);  // nothing changed, nothing written
}

}  // namespace
}  // namespace zv
