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
        ASSERT_EQ(rows.size(), 60u) << file.class_name;
        for (size_t r = 0; r < rows.size(); ++r) {
            const std::vector<std::string> fields = split(rows[r], ',');
            ASSERT_EQ(fields.size(), 100u);
            EXPECT_EQ(fields[0], file.class_name + (r < 10 ? "_0" : "_") + std::to_string(r));
            for (size_t f = 1; f < fields.size(); ++f) {
                // Shortest text that reads back as the same 32-bit float.
                float value = 0;
                std::from_chars(fields[f].data(), fields[f].data() + fields[f].size(), value);
                char buffer[32];
                const std::string shortest(buffer, std::to_chars(std::begin(buffer), std::end(buffer), value).ptr);
                ASSERT_EQ(fields[f], shortest) << file.class_name << " row " << r;
            }
        }
    }
}

TEST(PoseSampleGenerator, TheBuildWroteTheFilesTheProgramLoads) {
    for (const auto& file : pose_samples::generate()) {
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

// Leave-one-out: each sample classified against all the others of `classes` (with "idle"),
// used set `used`. Returns, per class, the least votes one of its samples got for its class.
std::map<std::string, int> leave_one_out(const std::string& mode, const std::vector<std::string>& classes,
                                         const NameSet& used) {
    std::map<std::string, std::string> content;
    for (const auto& file : pose_samples::generate())
        if (file.mode == mode) content[file.class_name] = file.content;
    test::TempDataFolder data;
    data.write("config.json", R"({"modules": {"body": {"mode": ")" + mode + R"("}}})");
    std::filesystem::create_directories(data.path() / "ml_models/body/no_equipment");
    std::filesystem::create_directories(data.path() / "ml_models/body/equipment");
    const auto folder = data.path() / "ml_models/body" / mode;
    std::map<std::string, int> least;
    for (const std::string& held_class : classes) {
        const std::vector<std::string> rows = split(content.at(held_class), '\n');
        least[held_class] = 10;
        for (size_t held = 0; held < rows.size(); ++held) {
            for (const std::string& c : classes) {
                std::string kept;
                const std::vector<std::string> class_rows = split(content.at(c), '\n');
                for (size_t r = 0; r < class_rows.size(); ++r)
                    if (c != held_class || r != held) kept += class_rows[r] + "\n";
                test::write_file(folder / (c + ".csv"), kept);
            }
            testing::internal::CaptureStdout();
            const PoseClassification classify;
            testing::internal::GetCapturedStdout();
            const std::vector<std::string> fields = split(rows[held], ',');
            LandmarkArray pose(33);
            for (size_t i = 0; i < 99; ++i) pose[i / 3][static_cast<int>(i % 3)] = std::stof(fields[i + 1]);
            NameSet used_here = used;
            const ClassificationResult votes = *classify(pose, &used_here);
            const int own = votes.count(held_class) ? votes.at(held_class) : 0;
            least[held_class] = std::min(least[held_class], own);
        }
    }
    return least;
}

TEST(PoseSampleGenerator, WalkingStatesAndIdleAreToldApartLeavingOneOut) {
    const auto least = leave_one_out("no_equipment", {"idle", "walking_left", "walking_right"},
                                     {"walking_left", "walking_right"});
    for (const auto& [name, votes] : least) EXPECT_GE(votes, 7) << name;
}

}  // namespace
}  // namespace zv
