// The eye's inference stages: result records, crops and resizes, the stage base, the four
// stages on the fake runtime and their checks of a network's ports.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>

#include "scripts/core/errors.h"
#include "scripts/eye_module/gaze_main.h"
#include "scripts/eye_module/utils/helper.h"
#include "tests/support/error_parts.h"
#include "tests/support/eye_networks.h"
#include "tests/support/paths.h"

namespace zv::eye {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

// Row layout: the label is at index 1, the confidence at 2, then two corners as fractions of the
// frame. Until `resize_roi` runs, `size` holds the second corner as given, not a width and height.
FaceResult face(std::array<float, 7> row) { return FaceResult(row.data()); }

void expect_box(const FaceResult& r, cv::Vec2f position, cv::Vec2f size) {
    for (int i = 0; i < 2; ++i) {
        EXPECT_NEAR(r.position[i], position[i], 1e-3) << i;
        EXPECT_NEAR(r.size[i], size[i], 1e-3) << i;
    }
}

TEST(FaceResult, PixelBoxEnlargedAndBounded) {
    // Inside the frame, and over the top and right edges: the corner and the size are bounded
    // on their own, so the right edge (713.6) stays past the frame.
    FaceResult inside = face({0, 1, 0.9f, 0.25f, 0.5f, 0.5f, 0.75f});
    // The corners are scaled to pixels and the second one becomes a size: 0.5 * 640 - 160 = 160
    // wide and 0.75 * 480 - 240 = 120 high.
    inside.resize_roi(640, 480);
    expect_box(inside, {160, 240}, {160, 120});
    // The box grows around its centre: the width gains 24, so the left edge moves by half of that,
    // from 160 to 148.
    inside.rescale_roi(1.15);
    expect_box(inside, {148, 231}, {184, 138});
    inside.clip(640, 480);
    expect_box(inside, {148, 231}, {184, 138});

    FaceResult edge = face({0, 1, 0.95f, 0.9f, -0.1f, 1.1f, 0.3f});
    edge.resize_roi(640, 480);
    expect_box(edge, {576, -48}, {128, 192});
    edge.rescale_roi(1.15);
    expect_box(edge, {566.4f, -62.4f}, {147.2f, 220.8f});
    // Raising the top from -62.4 to 0 leaves the height at 220.8, so the bottom edge moves down
    // from 158.4 to 220.8.
    edge.clip(640, 480);
    expect_box(edge, {566.4f, 0}, {147.2f, 220.8f});

    FaceResult same = face({0, 1, 0.9f, 0.25f, 0.5f, 0.5f, 0.75f});
    same.resize_roi(640, 480);
    // Without an argument the factor is 1 and the box stays as it is.
    same.rescale_roi();
    expect_box(same, {160, 240}, {160, 120});

    // Labels are truncated towards zero, so 1.9 becomes 1 and -0.5 becomes 0.
    EXPECT_EQ(face({0, 1.9f, 0, 0, 0, 0, 0}).label, 1);
    EXPECT_EQ(face({0, -0.5f, 0, 0, 0, 0, 0}).label, 0);
}

TEST(LandMarkResult, NamesTheFirstFivePoints) {
    cv::Mat points(35, 2, CV_32F);
    // Value i * 0.01 sits at row i / 2, column i % 2, so a named point shows which row it was read
    // from: row 4 holds values 8 and 9.
    for (int i = 0; i < 70; ++i) points.at<float>(i / 2, i % 2) = i * 0.01f;
    const LandMarkResult r(points);
    EXPECT_EQ(r.left_eye, cv::Vec2f(0, 0.01f));
    EXPECT_EQ(r.right_lip_corner, cv::Vec2f(8 * 0.01f, 9 * 0.01f));
    EXPECT_EQ(r.points.data, points.data);  // the array itself
    const cv::Mat doubles = r.get_array();
    EXPECT_EQ(doubles.type(), CV_64F);
    EXPECT_EQ(doubles.size(), cv::Size(2, 35));
    EXPECT_EQ(doubles.at<double>(34, 1), static_cast<double>(0.69f));
    // Four rows cannot supply the five named points.
    EXPECT_THROW(LandMarkResult(cv::Mat(4, 2, CV_32F)), IndexError);
    // A head result needs its other angles as well; one that is absent is a missing key, not a
    // zero.
    EXPECT_THROW(HeadResult({{"angle_y_fc", test::tensor({1, 1})}}), KeyError);
}

// Builds a 1x3xHxW frame of exactly the requested size from the sample image. Note the order: rows
// come first here, while cv::Size takes the columns first.
cv::Mat planar_frame(int rows, int cols) {
    cv::Mat image;
    cv::resize(test::sample_image("face_swapped.jpg"), image, cv::Size(cols, rows));
    return inference::planar(image);
}

TEST(Helper, CutRoiTruncatesAndClips) {
    const cv::Mat frame = planar_frame(480, 640);
    // No `resize_roi` runs on these records, so the last two values are used directly as width and
    // height.
    auto box = [](float x, float y, float w, float h) { return face({0, 0, 1, x, y, w, h}); };  // pixel box
    const struct {
        FaceResult roi;
        cv::Rect cut;
    } cases[] = {
        {box(10.9f, 20.9f, 30, 40), {10, 20, 30, 40}},     // corners truncated: 10..40, 20..60
        {box(600, 450, 100, 100), {600, 450, 40, 30}},     // over the right and bottom edges
        {box(-20, -5, 50, 50), {0, 0, 30, 45}},            // from row and column 0
        {box(640, 100, 50, 50), {640, 100, 0, 50}},        // no column inside
        {box(0, 0, 1e10f, 1e10f), {0, 0, 640, 480}},        // beyond any int: bounded first
        {box(NAN, 10, 20, NAN), {0, 10, 0, 0}},            // no number counts as 0
    };
    for (const auto& c : cases) {
        // Both ends are computed, truncated and bounded to the frame, and the size is their
        // difference: 10.9 + 30 = 40.9 ends at 40, so the width is 30. In the NaN row the right
        // end is NaN + 20, again NaN, and counts as 0; the width is therefore 0 and not 20.
        EXPECT_EQ(roi_bounds(c.roi, {640, 480}), c.cut);
        const cv::Mat crop = cut_roi(frame, c.roi);
        // An empty cut still gives a four-dimensional crop with a zero extent, such as 1x3x50x0,
        // which has no pixel to compare.
        EXPECT_EQ(test::shape_of(crop), "1x3x" + std::to_string(c.cut.height) + "x" + std::to_string(c.cut.width));
        if (c.cut.empty()) continue;
        const int at[] = {0, 2, 0, 0};
        // The crop's first pixel must be the frame's pixel at the corner of the cut, with the row
        // before the column.
        const int from[] = {0, 2, c.cut.y, c.cut.x};
        EXPECT_EQ(crop.at<uchar>(at), frame.at<uchar>(from));
    }
}

TEST(Helper, ResizeInputResamplesOnlyToAnotherSize) {
    const cv::Mat frame = planar_frame(300, 300);
    const cv::Mat same = resize_input(frame, {1, 3, 300, 300});
    // A zero difference shows that a frame of the right size comes through without interpolation.
    EXPECT_EQ(cv::norm(same, frame, cv::NORM_INF), 0);

    // Each plane is resized on its own, exactly as the interleaved image would be.
    const cv::Mat big = planar_frame(480, 640);
    const cv::Mat small = resize_input(big, {1, 3, 60, 60});
    EXPECT_EQ(test::shape_of(small), "1x3x60x60");
    cv::Mat image, resized;
    cv::resize(test::sample_image("face_swapped.jpg"), image, cv::Size(640, 480));
    cv::resize(image, resized, cv::Size(60, 60));
    // Resizing before or after splitting into planes must agree to the last bit, since the
    // interpolation never mixes channels.
    EXPECT_EQ(cv::norm(inference::planar(resized), small, cv::NORM_INF), 0);

    EXPECT_THAT(test::parts_of([&] { resize_input(cv::Mat(std::vector<int>{3, 300, 300}, CV_8U), {1, 3, 300, 300}); }),
                ElementsAre("Expected a frame with ", "4", " dimensions, but got ", "3"));
    EXPECT_THAT(test::parts_of([&] { resize_input(cv::Mat(std::vector<int>{2, 3, 300, 300}, CV_8U), {1, 3, 300, 300}); }),
                ElementsAre("Only batch size 1 is supported"));
}

class Stages : public ::testing::Test {
protected:
    std::shared_ptr<test::FakeRuntime> fake = std::make_shared<test::FakeRuntime>();
    // Has to follow `fake`, which it is initialised from.
    inference::ScopedRuntime scoped{fake};
    // The scripted networks answer from this shared scene, so a test that edits it changes the
    // next inference without registering a new script.
    std::shared_ptr<test::EyeScene> scene = std::make_shared<test::EyeScene>();
    test::EyeNetworkPaths paths = test::eye_network_paths();
    void SetUp() override { test::script_eye_networks(*fake, scene); }
};

TEST_F(Stages, BaseStartsAtMostItsQueueAndKeepsTheResults) {
    Module stage(load_iecore("CPU", paths.head));
    const inference::Tensors input = {{"data", test::tensor({1, 3, 60, 60})}};
    // Before `deploy` there is no request to start, so the input is turned away without an error.
    EXPECT_FALSE(stage.enqueue(input));  // not deployed
    EXPECT_TRUE(stage.get_outputs().empty());

    stage.deploy();
    EXPECT_TRUE(stage.enqueue(input));
    // Collecting the results frees the single request; without this call the next `enqueue` would
    // be refused.
    stage.get_outputs();
    EXPECT_TRUE(stage.enqueue(input));
    EXPECT_FALSE(stage.enqueue(input));  // the one request is in flight; results emptied
    EXPECT_TRUE(stage.outputs.empty());
    const auto& first = stage.get_outputs();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].count("angle_y_fc"), 1u);
    // The collected results are kept until a new input is queued, so reading them twice is fine.
    EXPECT_EQ(stage.get_outputs().size(), 1u);  // again, without a wait
    EXPECT_EQ(stage.get_performance_stats().size(), 1u);
    // Of the four inputs offered, the two refused ones never reached the runtime.
    EXPECT_EQ(fake->counts(paths.head).requests, 2);
}

TEST_F(Stages, LoadReadsTheWeightsBesideTheDescription) {
    // Loading runs no inference, so the script needs no answer function.
    fake->add("models/net.small.xml", {{{"data", {1, 3, 60, 60}}}, {{"out", {1, 1}}}, nullptr});
    load_iecore("CPU", "models/net.small.xml");
    EXPECT_EQ(fake->counts("models/net.small.xml").weights, "models/net.small.bin");
    EXPECT_EQ(fake->counts("models/net.small.xml").request_counts, std::vector<int>{1});
}

TEST_F(Stages, FaceDecodingStopsAtTheFirstRowBelowTheThreshold) {
    // Decoding ends at the first weak row instead of filtering: with 0.9, 0.3, 0.8 the third row
    // is never looked at, and 0.39 in front hides the 0.9 behind it.
    const struct {
        std::vector<float> confidences;
        size_t faces;
    } cases[] = {{{0.9f, 0.3f, 0.8f}, 1}, {{0.39f, 0.9f}, 0}, {{0.4f}, 1}, {{0.9f, 0.8f, 0.7f, 0.6f}, 4}};
    FaceDetector detector(load_iecore("CPU", paths.face), 0.4, 1.15);
    detector.deploy();
    const cv::Mat frame = planar_frame(480, 640);
    for (const auto& c : cases) {
        scene->faces.clear();
        for (float confidence : c.confidences) scene->faces.push_back({0, 1, confidence, 0.25f, 0.5f, 0.5f, 0.75f});
        // Needed before each frame so that the request and the results of the previous case do not
        // carry over.
        detector.clear();
        detector.start_async(frame);
        const auto found = detector.get_roi_proposals(frame);
        ASSERT_EQ(found.size(), c.faces);
        // The frame's size turns the fractions into pixels and the 1.15 given at construction
        // enlarges the box, hence the same numbers as in the FaceResult test.
        if (!found.empty()) expect_box(found[0], {148, 231}, {184, 138});
    }
    EXPECT_EQ(test::shape_of(fake->counts(paths.face).last_inputs.at("data")), "1x3x300x300");
}

TEST_F(Stages, FaceRowsWithValuesThatAreNoNumbersAreSkipped) {
    FaceDetector detector(load_iecore("CPU", paths.face), 0.4, 1.15);
    detector.deploy();
    const cv::Mat frame = planar_frame(480, 640);
    // Bad rows are skipped, not taken as the end, so the valid fifth row is still found. In the
    // third bad row 1e38 is finite but times 640 exceeds the float range; in the fourth 3e9 is
    // above the largest 32-bit int.
    scene->faces = {{0, 1, NAN, 0.25f, 0.5f, 0.5f, 0.75f},     // no confidence
                    {0, 1, 0.9f, NAN, 0.5f, 0.5f, 0.75f},     // no left edge
                    {0, 1, 0.9f, 0.25f, 0.5f, 1e38f, 0.75f},  // overflows in pixels
                    {0, 3e9f, 0.9f, 0.25f, 0.5f, 0.5f, 0.75f},  // a label no int holds
                    {0, 1, 0.8f, 0.25f, 0.5f, 0.5f, 0.75f}};
    detector.clear();
    detector.start_async(frame);
    const auto found = detector.get_roi_proposals(frame);
    ASSERT_EQ(found.size(), 1u);
    expect_box(found[0], {148, 231}, {184, 138});
}

TEST_F(Stages, FaceStagesTakeOneBoxPerSlotAndTheGazeTakesBothEyes) {
    LandmarksDetector landmarks(load_iecore("CPU", paths.landmarks));
    landmarks.deploy();
    const cv::Mat frame = planar_frame(480, 640);
    // Two boxes meet a stage with one request, so only the first can be started and one record
    // comes back.
    std::vector<FaceResult> two = {face({0, 0, 1, 100, 100, 120, 140}), face({0, 0, 1, 300, 100, 120, 140})};
    landmarks.clear();
    landmarks.start_async(frame, two);
    const auto found = landmarks.get_landmarks();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].points.rows, 35);
    EXPECT_EQ(found[0].nose_tip, cv::Vec2f(0.6f, 0.35f));
    landmarks.clear();
    // Without boxes nothing is started, and the result is an empty list, not an error.
    landmarks.start_async(frame, {});
    EXPECT_TRUE(landmarks.get_landmarks().empty());
    // Points that are no numbers give no record; values that are no pairs are refused.
    auto answer = [&](std::vector<float> values) {
        // Scripts an answer whose length may differ from the declared 1x70. The declared port
        // passes the check at load, so what is tested here is the check on the values that
        // actually arrive.
        const int count = static_cast<int>(values.size());
        fake->add(paths.landmarks, {{{"0", {1, 3, 60, 60}}}, {{"95", {1, 70}}}, [values, count](const inference::Tensors&) {
                      return inference::Tensors{{"95", test::tensor({1, count}, values)}};
                  }});
        // A new stage is needed for each answer because the script under this path has just been
        // replaced.
        LandmarksDetector stage(load_iecore("CPU", paths.landmarks));
        stage.deploy();
        stage.start_async(frame, two);
        return test::parts_of([&] { EXPECT_TRUE(stage.get_landmarks().empty()); });
    };
    std::vector<float> points(70, 0.5f);
    // Index 3 is the y of the second point; one bad coordinate is enough to discard the whole
    // record.
    points[3] = NAN;
    EXPECT_EQ(answer(points), std::vector<std::string>{"<no error>"});
    const std::vector<std::string> odd{"facial landmark", " network: output \"", "95", "\" holds ", "71",
                                       " values, not (x, y) pairs"};
    EXPECT_EQ(answer(std::vector<float>(71, 0.5f)), odd);
    EXPECT_EQ(Error(odd).what(), std::string("facial landmark network: output \"95\" holds 71 values, not (x, y) pairs"));

    GazeEstimator gaze(load_iecore("CPU", paths.gaze));
    gaze.deploy();
    // The crops differ in size and colour. A uniform colour survives resizing, so one pixel tells
    // which eye ended up in which input.
    const cv::Mat right(23, 31, CV_8UC3, cv::Scalar(1, 2, 3)), left(40, 37, CV_8UC3, cv::Scalar(7, 8, 9));
    gaze.clear();
    // The right eye is passed before the left; swapping the two would still run and show only in
    // the pixel checks below.
    gaze.start_async((cv::Mat_<float>(3, 1) << 10, -5, 2), right, left);
    EXPECT_EQ(gaze.get_gaze_vector().size(), 1u);
    const auto inputs = fake->counts(paths.gaze).last_inputs;
    // Unlike the face stages, the eye inputs are sent without a batch axis.
    EXPECT_EQ(test::shape_of(inputs.at("left_eye_image")), "3x60x60");
    EXPECT_EQ(test::shape_of(inputs.at("right_eye_image")), "3x60x60");
    EXPECT_EQ(inputs.at("left_eye_image").at<uchar>(std::vector<int>{2, 5, 5}.data()), 9);
    EXPECT_EQ(inputs.at("right_eye_image").at<uchar>(std::vector<int>{0, 5, 5}.data()), 1);
    const cv::Mat angles = inputs.at("head_pose_angles");
    EXPECT_EQ(std::vector<float>(angles.begin<float>(), angles.end<float>()), (std::vector<float>{10, -5, 2}));
}

TEST_F(Stages, NetworksThatDoNotFitTheirStageAreRefusedAtLoad) {
    // Gives the message of the Error raised while loading the network or building the stage, and
    // an empty string if there is none, which then fails the match. No request is started, so the
    // scripts have no answer function.
    auto refused = [&](const std::string& path, auto build, test::FakeRuntime::Script script) {
        fake->add(path, script);
        std::string error;
        try {
            build(load_iecore("CPU", path));
        } catch (const Error& e) {
            error = e.what();
        }
        return error;
    };
    const inference::Shape image = {1, 3, 60, 60};
    // Face rows are read as seven values each, so rows of five are refused before any frame is
    // processed.
    EXPECT_THAT(refused(paths.face, [](auto n) { FaceDetector d(std::move(n)); },
                        {{{"data", {1, 3, 300, 300}}}, {{"detection_out", {1, 1, 200, 5}}}, nullptr}),
                HasSubstr("face detection network: output \"detection_out\" has the shape 1x1x200x5"));
    EXPECT_THAT(refused(paths.face, [](auto n) { FaceDetector d(std::move(n)); },
                        {{{"data", {1, 1, 300, 300}}}, {{"detection_out", {1, 1, 200, 7}}}, nullptr}),
                HasSubstr("face detection network: input \"data\" has the shape 1x1x300x300"));
    // Eight values make only four points, while the named landmarks need five pairs, that is ten
    // values.
    EXPECT_THAT(refused(paths.landmarks, [](auto n) { LandmarksDetector d(std::move(n)); },
                        {{{"0", image}}, {{"95", {1, 8}}}, nullptr}),
                HasSubstr("facial landmark network: output \"95\" holds 8 values, at least 10 are read"));
    // 71 values are enough in number but leave one without a partner, so they fail the pair check
    // instead.
    EXPECT_THAT(refused(paths.landmarks, [](auto n) { LandmarksDetector d(std::move(n)); },
                        {{{"0", image}}, {{"95", {1, 71}}}, nullptr}),
                HasSubstr("facial landmark network: output \"95\" holds 71 values, not (x, y) pairs"));
    // The output that is absent is named, even though the other two angles are there.
    EXPECT_THAT(refused(paths.head, [](auto n) { HeadPosEstimator d(std::move(n)); },
                        {{{"data", image}}, {{"angle_y_fc", {1, 1}}, {"angle_p_fc", {1, 1}}}, nullptr}),
                HasSubstr("head-pose network has no output \"angle_r_fc\""));
    EXPECT_THAT(refused(paths.gaze, [](auto n) { GazeEstimator d(std::move(n)); },
                        {{{"left_eye_image", image}, {"head_pose_angles", {1, 3}}}, {{"gaze_vector", {1, 3}}}, nullptr}),
                HasSubstr("gaze network has no input \"right_eye_image\""));
    // With no ports at all the left eye is the one reported, since it is looked up before the
    // right.
    EXPECT_THAT(refused(paths.gaze, [](auto n) { GazeEstimator d(std::move(n)); }, {{}, {}, nullptr}),
                HasSubstr("gaze network has no input \"left_eye_image\""));
}

}  // namespace
}  // namespace zv::eye
