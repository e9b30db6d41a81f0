/*
 * Checks the path from landmarks to a pose name. The embedder turns a landmark array into rows of
 * three numbers that do not depend on place or size, or returns nothing when that cannot be done;
 * the classifier compares a pose with stored samples through it and lets the ten nearest vote by
 * class name. Samples are read from CSV files when the classifier is constructed, so a test first
 * writes its files through SampleFolders. Loading prints to standard output, which the tests
 * capture to compare it or to keep it out of the log.
 */
#include "scripts/body_module/classification/pose_classification.h"

#include <gtest/gtest.h>

#include <cmath>

#include "scripts/core/errors.h"
#include "scripts/tools/config.h"
#include "tests/body_module/body_fixtures.h"
#include "tests/support/data_folder.h"
#include "tests/support/error_parts.h"

namespace zv {
namespace {

using test::at;
using test::sample_row;
using test::standing_pose;

// Walks the rows of a, so b must have at least as many. The label tells which variant of the pose
// failed.
void expect_near(const PoseEmbedding& a, const PoseEmbedding& b, const std::string& what, float tolerance = 1e-3f) {
    for (size_t r = 0; r < a.size(); ++r)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(a[r][c], b[r][c], tolerance) << what << " row " << r << " col " << c;
}

TEST(FullBodyPoseEmbedder, IgnoresPlaceAndSizeButNotTheirShape) {
    const FullBodyPoseEmbedder embed;
    const LandmarkArray pose = standing_pose();
    const PoseEmbedding base = *embed(pose);

    LandmarkArray moved = pose, scaled = pose, flat = pose, deeper = pose;
    for (cv::Vec3f& v : moved) v += cv::Vec3f(-123.5f, 40.25f, 0.75f);
    for (cv::Vec3f& v : scaled) v *= 1.7f;
    for (cv::Vec3f& v : flat) v = {v[0] * 2, v[1] * 2, v[2]};
    // Depth is held in frame widths while x and y are in pixels: 30 / 640 weighs as 30 pixels in a
    // frame 640 wide.
    at(deeper, "left_knee")[2] = 30.0f / 640;
    expect_near(*embed(moved), base, "moved");
    expect_near(*embed(scaled), base, "scaled");

    // x and y doubled alone halve z against the pose size.
    at(flat, "left_knee")[2] = 30.0f / 640;
    const PoseEmbedding flat_embedding = *embed(flat), deeper_embedding = *embed(deeper);
    for (size_t r = 0; r < base.size(); ++r) {
        EXPECT_NEAR(flat_embedding[r][0], base[r][0], 1e-3) << r;
        // The knee has the same depth in both poses, but flat is twice as large, so its z comes
        // out half and is doubled before the comparison.
        EXPECT_NEAR(flat_embedding[r][2] * 2, deeper_embedding[r][2], 1e-3) << r;
    }
    // A knee's depth reaches the z of exactly the rows that join the knee.
    const std::set<size_t> knee_rows{1, 3, 5, 10, 17};
    for (size_t r = 0; r < base.size(); ++r) {
        // x and y hold only if the added depth leaves the pose size alone, since a new size would
        // rescale them too.
        EXPECT_NEAR(deeper_embedding[r][0], base[r][0], 1e-4) << r;
        EXPECT_NEAR(deeper_embedding[r][1], base[r][1], 1e-4) << r;
        // Compared exactly, without a tolerance: a row that does not join the knee must give the
        // very same z.
        EXPECT_EQ(deeper_embedding[r][2] != base[r][2], knee_rows.count(r) == 1) << r;
    }
    // Rows 8 and 19 are both ankle to ankle.
    EXPECT_EQ(base[7], base[18]);
}

TEST(FullBodyPoseEmbedder, ForearmsHaveRowsOfTheirOwnSoACurlWithStillElbowsShows) {
    const FullBodyPoseEmbedder embed;
    const PoseEmbedding hanging = *embed(standing_pose());
    // Each forearm comes up in front of the chest while its elbow stays at the side.
    for (const auto& [side, row] : {std::pair{std::string("left_"), size_t{19}}, std::pair{std::string("right_"), size_t{20}}}) {
        LandmarkArray curl = standing_pose();
        // y grows downwards, so -45 lifts the wrist above its elbow.
        at(curl, (side + "wrist").c_str()) = at(curl, (side + "elbow").c_str()) + cv::Vec3f(0, -45, -20);
        const PoseEmbedding curled = *embed(curl);
        EXPECT_NE(curled, hanging) << side;
        // Exactly one row may change. That also needs an unchanged pose size, as a new one would
        // shift the other rows.
        for (size_t r = 0; r < hanging.size(); ++r) EXPECT_EQ(curled[r] != hanging[r], r == row) << side << " row " << r;
    }
}

TEST(FullBodyPoseEmbedder, PoseSizeIsTheTorsoTermOrTheFarthestPoint) {
    const FullBodyPoseEmbedder embed;
    // Hips at +-5 around the origin, shoulders 40 above: torso term 100; the rest within 80.
    LandmarkArray pose(33, cv::Vec3f(0, 10, 0));
    at(pose, "left_hip") = {5, 0, 0};
    at(pose, "right_hip") = {-5, 0, 0};
    at(pose, "left_shoulder") = {5, -40, 0};
    at(pose, "right_shoulder") = {-5, -40, 0};
    at(pose, "left_knee") = {60, -30, 6.0f / 640};  // depth in frame widths, 6 pixels
    at(pose, "left_ankle") = {0, 80, 0};
    // The torso runs 40 from the middle of the hips to the middle of the shoulders, and 40 * 2.5 =
    // 100 beats the farthest point, the ankle at 80.
    EXPECT_EQ(embed._get_pose_size(pose, 2.5f), 100.0f);
    // Points are scaled by 100 / size, here 1, so only the unit of depth changes: 6 / 640 becomes
    // 6.
    EXPECT_LT(cv::norm((*embed._normalisation(pose))[pose_landmark_index("left_knee")], cv::Vec3f(60, -30, 6)), 1e-5);

    // Now the ankle lies 120 away and outweighs the torso term of 100.
    at(pose, "left_ankle") = {0, 120, 0};
    EXPECT_EQ(embed._get_pose_size(pose, 2.5f), 120.0f);
    // The factor is 100 / 120, which takes (60, -30, 6) to (50, -25, 5).
    EXPECT_LT(cv::norm((*embed._normalisation(pose))[pose_landmark_index("left_knee")], cv::Vec3f(50, -25, 5)), 1e-5);

    // Extra rows that repeat named ones change nothing.
    LandmarkArray with_extremities = standing_pose();
    for (const auto& e : kExtremityLandmarks) with_extremities.push_back(with_extremities[e.index]);
    EXPECT_EQ(*embed(with_extremities), *embed(standing_pose()));
}

// A pose a fifth of the fixture's size: a huge depth overflows once divided by its size.
LandmarkArray small_pose() {
    LandmarkArray pose = standing_pose();
    for (cv::Vec3f& v : pose) v *= 0.2f;
    return pose;
}

TEST(FullBodyPoseEmbedder, APoseWithoutSizeOrWithNumbersTooLargeHasNoEmbedding) {
    const FullBodyPoseEmbedder embed;
    LandmarkArray point(33, cv::Vec3f(7, 7, 0)), not_finite = standing_pose(), huge = small_pose();
    at(not_finite, "left_knee")[0] = NAN;
    // Still a finite float, as the largest is about 3.4e38. Unlike the NaN above, this value only
    // fails once the embedder computes with it.
    at(huge, "left_knee")[2] = 3e38f;
    // With every point at one place the torso term and the farthest distance are both 0, which
    // leaves no size to divide by.
    EXPECT_FALSE(embed(point));
    EXPECT_FALSE(embed(not_finite));
    EXPECT_FALSE(embed(huge));
    // A point the embedding does not use takes no part.
    LandmarkArray unused = small_pose();
    at(unused, "left_heel")[2] = 3e38f;
    EXPECT_TRUE(embed(unused));
}

// A data folder whose body-mode folders hold the given files.
struct SampleFolders {
    // PoseClassification takes no path and finds its samples through this folder, so it must still
    // exist when a classifier is constructed.
    test::TempDataFolder data;
    SampleFolders() {
        data.write("config.json", R"({"modules": {"body": {"mode": "no_equipment"}}})");
    }
    void add(const std::string& mode, const std::string& file, const std::string& content) const {
        // Writing to a name that exists replaces its content; the loop over bad rows relies on
        // this.
        test::write_file(data.path() / "ml_models" / "body" / mode / file, content);
    }
    std::filesystem::path folder(const std::string& mode) const { return data.path() / "ml_models" / "body" / mode; }
};

// Rows are named by the prefix and an index from 0: rows("b", 2) gives b0 and b1, both with the
// same pose.
std::string rows(const std::string& name, int count, const LandmarkArray& pose = standing_pose()) {
    std::string out;
    for (int i = 0; i < count; ++i) out += sample_row(name + std::to_string(i), pose);
    return out;
}

TEST(PoseClassification, LoadsEveryCsvFileInNameOrderWithCalibratedOnesBeside) {
    SampleFolders f;
    // Written out of name order, so the loaded order cannot simply follow the order of creation.
    f.add("no_equipment", "b.csv", rows("b", 2));
    f.add("no_equipment", "a.csv", rows("a", 1));
    f.add("no_equipment", "a_calibrated.csv", rows("ac", 3));
    f.add("no_equipment", "x_calibrated_y.csv", rows("x", 1));
    // Passed over for its upper-case extension: neither its class nor its row appears in the
    // results below.
    f.add("no_equipment", "C.CSV", rows("c", 1));
    f.add("no_equipment", "notes.txt", "not samples");
    // An empty equipment folder is enough, but a missing one makes the constructor fail.
    std::filesystem::create_directories(f.folder("equipment"));

    testing::internal::CaptureStdout();
    const PoseClassification classifier;
    // The class list holds the base names of the four files, then each again with "_calibrated"
    // added, so 'a_calibrated' appears twice. The count covers rows, not files: 1 + 3 + 2 + 1 = 7.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Pose Classes for no_equipment mode: ['a', 'a_calibrated', 'b', 'x_calibrated_y', 'a_calibrated', "
              "'a_calibrated_calibrated', 'b_calibrated', 'x_calibrated_y_calibrated']\n"
              "Number of samples for no_equipment mode: 7\n"
              "Pose Classes for equipment mode: []\n"
              "Number of samples for equipment mode: 0\n");
    std::vector<std::string> loaded;
    for (const PoseSample& s : classifier.no_equipment_samples()) loaded.push_back(s.class_name + "/" + s.name);
    // The class name is the base name with "_calibrated" cut out wherever it stands:
    // a_calibrated.csv joins class a, and x_calibrated_y becomes x_y.
    EXPECT_EQ(loaded, (std::vector<std::string>{"a/a0", "a/ac0", "a/ac1", "a/ac2", "b/b0", "b/b1", "x_y/x0"}));
    // Samples keep their landmarks as read from the file, not moved or scaled.
    EXPECT_EQ(classifier.no_equipment_samples()[0].landmarks, standing_pose());
    EXPECT_EQ(classifier.class_names(), (NameSet{"a", "b", "x_y"}));

    // Only the files whose whole base name is used.
    testing::internal::CaptureStdout();
    const auto plain = PoseClassification::load_samples("no_equipment", FullBodyPoseEmbedder(), NameSet{"a"});
    const auto calibrated =
        PoseClassification::load_samples("no_equipment", FullBodyPoseEmbedder(), NameSet{"a_calibrated"});
    // An empty set selects no file at all; it does not mean "no restriction".
    const auto none = PoseClassification::load_samples("no_equipment", FullBodyPoseEmbedder(), NameSet{});
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(plain.size(), 1u);
    ASSERT_EQ(calibrated.size(), 3u);
    EXPECT_EQ(calibrated[0].class_name, "a");
    EXPECT_TRUE(none.empty());
}

TEST(PoseClassification, RefusesAMissingFolderOrABadRowNamingIt) {
    SampleFolders f;
    const std::string file = (f.folder("no_equipment") / "a.csv").string();
    LandmarkArray no_size(33, cv::Vec3f(1, 1, 1)), huge = small_pose();
    at(huge, "left_knee")[2] = 3e38f;
    std::string short_row = sample_row("short", standing_pose());
    // Cuts the last number together with the line end, leaving the name and 98 numbers, which the
    // message counts as 99 fields.
    short_row.erase(short_row.rfind(','));
    // Rows and fields are counted from 1, and the name is field 1, so the first number is field 2.
    // The blank line in the first case counts as row 2 and as one empty field. The value 1e39 is
    // refused because it exceeds the range of a float.
    const struct {
        std::string content;
        std::vector<std::string> parts;
    } cases[] = {
        {rows("a", 1) + "\n" + rows("a", 1), {"Pose sample file ", file, ", row ", "2", ": ",
                                              "expected a name and 99 numbers, found 1 fields"}},
        {"name,x,y,z\n", {"Pose sample file ", file, ", row ", "1", ": ", "expected a name and 99 numbers, found 4 fields"}},
        {short_row + "\n", {"Pose sample file ", file, ", row ", "1", ": ", "expected a name and 99 numbers, found 99 fields"}},
        {rows("a", 1).replace(rows("a", 1).find(',') + 1, 3, "abc"),
         {"Pose sample file ", file, ", row ", "1", ": ", "field 2 is not a finite number: 'abc'"}},
        {sample_row("flat", no_size), {"Pose sample file ", file, ", row ", "1", ": ",
                                       "the pose cannot be compared (every point at one place, or numbers too large)"}},
        {sample_row("huge", huge), {"Pose sample file ", file, ", row ", "1", ": ",
                                    "the pose cannot be compared (every point at one place, or numbers too large)"}},
        {sample_row("big", standing_pose()).replace(4, 3, "1e39"),
         {"Pose sample file ", file, ", row ", "1", ": ", "field 2 is not a finite number: '1e39'"}},
        // A long field is quoted by its start.
        {"long," + std::string(1 << 20, '7') + "x" + sample_row("", standing_pose()).substr(4),
         {"Pose sample file ", file, ", row ", "1", ": ",
          "field 2 is not a finite number: '" + std::string(40, '7') + "...' (1048577 bytes)"}},
    };
    for (const auto& c : cases) {
        f.add("no_equipment", "a.csv", c.content);
        testing::internal::CaptureStdout();
        // There is no equipment folder yet, so these errors also show that the no_equipment rows
        // are read first. The failure message is cut to 40 characters because one case is over a
        // megabyte long.
        EXPECT_EQ(test::parts_of([] { PoseClassification(); }), c.parts) << c.content.substr(0, 40);
        testing::internal::GetCapturedStdout();
    }

    // Numbers too small for a float are read as the nearest one, 0.
    std::string tiny = sample_row("t", standing_pose());
    // Pins the text layout, because the replacements below go by position: 10 and 20 are the
    // depths of the first two points.
    ASSERT_EQ(tiny.substr(0, 22), "t,300,160,0,300,160,0,");
    // Works from back to front, since a longer text at 10 would shift position 20. 1e-50 is too
    // small for a float and -1e-400 even for a double; a negative zero still compares equal to 0.
    tiny.replace(20, 1, "-1e-400").replace(10, 1, "1e-50");
    f.add("no_equipment", "a.csv", tiny);
    std::filesystem::create_directories(f.folder("equipment"));
    testing::internal::CaptureStdout();
    EXPECT_EQ(PoseClassification().no_equipment_samples().at(0).landmarks, standing_pose());
    testing::internal::GetCapturedStdout();
    // Taken away again for the last check, which needs it missing.
    std::filesystem::remove(f.folder("equipment"));

    // A folder that looks like a sample file.
    f.add("no_equipment", "a.csv", rows("a", 1));
    // The name ends in .csv, so the loader picks it up and must notice that it is not a file.
    std::filesystem::create_directories(f.folder("no_equipment") / "b.csv");
    testing::internal::CaptureStdout();
    EXPECT_EQ(test::parts_of([] { PoseClassification(); }),
              std::vector<std::string>{"Pose sample file '" + (f.folder("no_equipment") / "b.csv").string() +
                                       "' is a folder, not a file"});
    testing::internal::GetCapturedStdout();
    std::filesystem::remove(f.folder("no_equipment") / "b.csv");

    // The equipment folder is missing.
    testing::internal::CaptureStdout();
    // The no_equipment folder now loads without error, so the missing folder is the only thing
    // left to report.
    EXPECT_EQ(test::parts_of([] { PoseClassification(); }),
              std::vector<std::string>{"[Errno 2] No such file or directory: '" + f.folder("equipment").string() + "'"});
    testing::internal::GetCapturedStdout();
}

// Nine samples of "near" equal to the pose, then the given files compete for the tenth vote.
ClassificationResult tenth_vote(const std::vector<std::pair<std::string, LandmarkArray>>& others) {
    SampleFolders f;
    // These lie at distance 0 and take nine of the ten votes, which leaves one for the closest of
    // the others.
    f.add("no_equipment", "a_near.csv", rows("n", 9));
    // Each file holds one sample, so a competitor can win at most the one free vote.
    for (const auto& [name, pose] : others) f.add("no_equipment", name + ".csv", sample_row(name, pose));
    std::filesystem::create_directories(f.folder("equipment"));
    testing::internal::CaptureStdout();
    const PoseClassification classifier;
    testing::internal::GetCapturedStdout();
    return *classifier(standing_pose());
}

TEST(PoseClassification, TheTenNearestSamplesVote) {
    LandmarkArray x_moved = standing_pose(), z_less = standing_pose(), z_more = standing_pose();
    at(x_moved, "left_knee")[0] += 10;
    // Depth comes in frame widths and weighs a fifth of the same pixels in x: 40 of the 640 weigh
    // as 8 in x, 60 as 12.
    at(z_less, "left_knee")[2] += 40.0f / 640;
    at(z_more, "left_knee")[2] += 60.0f / 640;
    // The weighted depth of 8 is nearer than 10 in x, so c wins. In the next check 12 is farther
    // than 10 and the vote goes to b.
    EXPECT_EQ(tenth_vote({{"b", x_moved}, {"c", z_less}}), (ClassificationResult{{"a_near", 9}, {"c", 1}}));
    EXPECT_EQ(tenth_vote({{"b", x_moved}, {"c", z_more}}), (ClassificationResult{{"a_near", 9}, {"b", 1}}));
    // Equally near: the earlier file wins.
    EXPECT_EQ(tenth_vote({{"c", x_moved}, {"b", x_moved}}), (ClassificationResult{{"a_near", 9}, {"b", 1}}));
}

TEST(PoseClassification, UsedPrimitivesAndTheModeChooseTheCandidates) {
    SampleFolders f;
    LandmarkArray squat = standing_pose();
    at(squat, "left_knee") = {360, 330, -0.08f};
    at(squat, "right_knee") = {240, 330, -0.08f};
    f.add("no_equipment", "idle.csv", rows("i", 4));
    // More than ten samples, so squat would fill the whole vote if nearness did not decide.
    f.add("no_equipment", "squat.csv", rows("s", 12, squat));
    f.add("no_equipment", "walk.csv", rows("w", 3));
    f.add("equipment", "curl.csv", rows("c", 2));
    testing::internal::CaptureStdout();
    // One classifier serves all the checks below; the set of names and the mode are chosen per
    // call.
    const PoseClassification classify;
    testing::internal::GetCapturedStdout();

    const LandmarkArray pose = standing_pose();
    // Every sample of the mode: the 7 standing ones are nearest.
    EXPECT_EQ(*classify(pose), (ClassificationResult{{"idle", 4}, {"walk", 3}, {"squat", 3}}));
    // The set is both input and output: the call adds "idle" to it and then votes among those
    // classes only. That leaves 4 + 3 = 7 samples, so fewer than ten votes are cast.
    NameSet used{"walk"};
    EXPECT_EQ(*classify(pose, &used), (ClassificationResult{{"idle", 4}, {"walk", 3}}));
    EXPECT_EQ(used, (NameSet{"idle", "walk"}));
    // An empty set differs from no set: it narrows the vote to idle, while leaving the argument
    // out admits every class of the mode.
    NameSet empty;
    EXPECT_EQ(*classify(pose, &empty), (ClassificationResult{{"idle", 4}}));
    EXPECT_EQ(empty, NameSet{"idle"});
    // A name without samples is no error and adds no votes, so idle is left alone again.
    NameSet unknown{"jump"};
    EXPECT_EQ(*classify(pose, &unknown), (ClassificationResult{{"idle", 4}}));

    // The body mode's samples: the equipment ones.
    EXPECT_EQ(*classify(pose, nullptr, true), (ClassificationResult{{"curl", 2}}));
    // A pose without size is not classified.
    EXPECT_FALSE(classify(LandmarkArray(38, cv::Vec3f(3, 3, 3))));
}

}  // namespace
}  // namespace zv
