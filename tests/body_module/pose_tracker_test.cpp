/*
 * Runs the whole pose tracker with its real models on sample photos and compares landmarks,
 * regions and scores with reference values. A first frame goes through the detector; later frames
 * reuse the region left by the frame before, until the presence gate fails and detection starts
 * again. The fixture shares one tracker and one photo among the tests and resets the tracker
 * before each. Tests that need other options, or an untouched reference, build their own tracker.
 */
#include "scripts/body_module/pose_tracker.h"

#include <cmath>
#include <memory>
#include <numeric>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "scripts/core/errors.h"
#include "scripts/tools/json_editors/json_editor.h"
#include "tests/support/paths.h"

namespace zv {
namespace {

// Position in pixels of the photo, while the tracker returns fractions of the frame; comparisons
// scale by columns and rows first.
struct Expected {
    float x, y, visibility;
};

// messi5.jpg, first frame (pixels; visibility).
const Expected kMessi[33] = {
    {250.1f, 113.9f, 1.00f}, {251.1f, 105.1f, 1.00f}, {252.5f, 104.6f, 1.00f},
    {253.9f, 104.0f, 1.00f}, {243.8f, 105.5f, 1.00f}, {239.8f, 105.3f, 1.00f},
    {236.0f, 105.1f, 1.00f}, {252.3f, 103.6f, 1.00f}, {227.7f, 107.0f, 1.00f},
    {252.7f, 120.3f, 1.00f}, {243.2f, 122.0f, 1.00f}, {271.0f, 127.6f, 1.00f},
    {201.8f, 137.3f, 1.00f}, {308.3f, 148.5f, 0.96f}, {151.6f, 122.1f, 0.99f},
    {348.5f, 166.4f, 0.89f}, {103.3f, 102.1f, 0.96f}, {364.4f, 167.3f, 0.80f},
    {89.4f, 98.1f, 0.88f},   {364.1f, 168.5f, 0.82f}, {89.2f, 95.4f, 0.88f},
    {358.1f, 169.7f, 0.80f}, {94.0f, 97.5f, 0.89f},   {290.1f, 223.6f, 1.00f},
    {251.0f, 243.3f, 1.00f}, {341.4f, 245.1f, 0.96f}, {234.8f, 286.6f, 0.98f},
    {404.9f, 261.5f, 0.88f}, {282.6f, 310.8f, 0.72f}, {411.8f, 266.3f, 0.77f},
    {292.7f, 308.6f, 0.68f}, {433.9f, 272.1f, 0.81f}, {292.9f, 331.9f, 0.74f},
};

// Reports an unreadable image with EXPECT because the ASSERT macros need a function returning
// void. imread delivers BGR, and the tests pass RGB wherever they name no colour order.
cv::Mat load_rgb(const std::string& name) {
    cv::Mat bgr = cv::imread(test::opencv_sample(name).string(), cv::IMREAD_COLOR);
    EXPECT_FALSE(bgr.empty()) << name;
    cv::Mat rgb;
    cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
    return rgb;
}

PoseTrackerOptions options(bool smooth = true) {
    PoseTrackerOptions o;
    o.model_folder = test::source_dir() / "data" / "ml_models" / "body";
    o.smooth_landmarks = smooth;
    o.num_threads = 1;
    return o;
}

// The tracker is built once for the suite, so the models load once. It carries a tracked region
// and filter state from call to call, which is why SetUp resets it: without that, a test's first
// frame could skip the detector and depend on the test before it. The photo is shared too and must
// not be modified.
class PoseTrackerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        tracker_ = std::make_unique<PoseTracker>(options());
        messi_ = load_rgb("messi5.jpg");
    }
    static void TearDownTestSuite() { tracker_.reset(); }
    void SetUp() override { tracker_->reset(); }

    static inline std::unique_ptr<PoseTracker> tracker_;
    static inline cv::Mat messi_;
};

TEST_F(PoseTrackerTest, FirstFrameMatchesReferenceDetectionAndLandmarks) {
    const auto pose = tracker_->process(messi_);
    const PoseFrameInfo& info = tracker_->last_frame();
    ASSERT_TRUE(pose);
    ASSERT_EQ(pose->size(), 33u);
    EXPECT_TRUE(info.detector_ran);
    ASSERT_TRUE(info.detection_score);
    EXPECT_NEAR(*info.detection_score, 0.9446, 0.01);
    // The two keypoints explain the region checked below: it is centred on the first, and its side
    // is 2.5 times their distance, 2.5 * 167.3 = 418.
    EXPECT_NEAR(info.detection_keypoints[0].x, 266.8, 2);
    EXPECT_NEAR(info.detection_keypoints[0].y, 227.4, 2);
    EXPECT_NEAR(info.detection_keypoints[1].x, 235.3, 2);
    EXPECT_NEAR(info.detection_keypoints[1].y, 63.1, 2);
    EXPECT_NEAR(info.roi_centre.x, 266.8, 2);
    EXPECT_NEAR(info.roi_centre.y, 227.4, 2);
    EXPECT_NEAR(info.roi_side, 418.1, 2);
    EXPECT_NEAR(info.roi_degrees, -10.9, 0.5);
    ASSERT_TRUE(info.presence);
    EXPECT_NEAR(*info.presence, 0.9997, 0.01);
    for (int i = 0; i < 33; ++i) {
        const PoseLandmark& p = (*pose)[i];
        EXPECT_NEAR(p.x * messi_.cols, kMessi[i].x, 2) << "point " << i;
        EXPECT_NEAR(p.y * messi_.rows, kMessi[i].y, 2) << "point " << i;
        EXPECT_NEAR(p.visibility, kMessi[i].visibility, 0.01) << "point " << i;
    }
    // The same frame in BGR order gives the same landmarks.
    cv::Mat bgr;
    cv::cvtColor(messi_, bgr, cv::COLOR_RGB2BGR);
    // Without the reset this call would track the region left by the RGB frame, whose side and
    // angle differ from the detector's, and the landmarks would not match.
    tracker_->reset();
    const auto from_bgr = tracker_->process(bgr, ColorOrder::BGR);
    ASSERT_TRUE(from_bgr);
    for (int i = 0; i < 33; ++i) EXPECT_FLOAT_EQ((*from_bgr)[i].x, (*pose)[i].x) << i;
}

TEST_F(PoseTrackerTest, TracksRepeatedFramesWithoutTheDetector) {
    ASSERT_TRUE(tracker_->process(messi_));
    // The call above is frame 1, so this makes ten tracked frames. Each reports the region it was
    // given, not the one it leaves behind: after the loop the info belongs to frame 11 and shows
    // what frame 10 produced.
    for (int frame = 2; frame <= 11; ++frame) {
        const auto pose = tracker_->process(messi_);
        const PoseFrameInfo& info = tracker_->last_frame();
        ASSERT_TRUE(pose) << frame;
        EXPECT_FALSE(info.detector_ran) << frame;
        EXPECT_GT(*info.presence, 0.998) << frame;
        if (frame == 2) {  // region from the first frame's auxiliary points
            EXPECT_NEAR(info.roi_centre.x, 270.2, 2);
            EXPECT_NEAR(info.roi_centre.y, 233.6, 2);
            EXPECT_NEAR(info.roi_side, 478.6, 2);
            EXPECT_NEAR(info.roi_degrees, -18.5, 0.5);
        }
    }
    // The region the tenth frame leaves behind has crept on from there.
    const PoseFrameInfo& info = tracker_->last_frame();
    EXPECT_NEAR(info.roi_centre.x, 271.5, 2);
    EXPECT_NEAR(info.roi_centre.y, 235.3, 2);
    EXPECT_NEAR(info.roi_side, 496, 2);
    EXPECT_NEAR(info.roi_degrees, -19.0, 0.5);
}

TEST_F(PoseTrackerTest, FlippedImageSwapsLeftAndRight) {
    cv::Mat flipped;
    cv::flip(messi_, flipped, 1);
    const auto pose = tracker_->process(messi_);
    // The flipped photo must be detected afresh, not searched in the region found in the unflipped
    // one.
    tracker_->reset();
    const auto mirrored = tracker_->process(flipped);
    ASSERT_TRUE(pose);
    ASSERT_TRUE(mirrored);
    const float w = static_cast<float>(messi_.cols), h = static_cast<float>(messi_.rows);
    // Paired points trade names; the nose keeps its own. The wrists land within 5 px of each
    // other's mirror; a name that did not swap would be off by a body width.
    struct Pair {
        int a, b;
        double tolerance;
    };
    const Pair pairs[] = {{15, 16, 5}, {16, 15, 5}, {11, 12, 15}, {12, 11, 15},
                          {23, 24, 15}, {27, 28, 15}, {28, 27, 15}, {0, 0, 15}};
    for (auto [a, b, tolerance] : pairs) {
        const PoseLandmark& p = (*pose)[a];
        const PoseLandmark& q = (*mirrored)[b];
        // A flip moves pixel column x to w - 1 - x, so q is mirrored back before the comparison.
        // In a photo 548 wide, a wrist at 348.5 is expected at 198.5 in the flipped one, under the
        // other side's index.
        EXPECT_LT(std::hypot((w - 1 - q.x * w) - p.x * w, (q.y - p.y) * h), tolerance)
            << a << "/" << b;
    }
}

TEST_F(PoseTrackerTest, FindsNoPoseInImagesWithoutPeople) {
    for (const char* name : {"fruits.jpg", "stuff.jpg", "aero1.jpg"}) {
        const cv::Mat image = load_rgb(name);
        tracker_->reset();
        // The second frame shows that a miss leaves nothing to track: the detector has to run
        // again.
        for (int frame = 0; frame < 2; ++frame) {
            EXPECT_FALSE(tracker_->process(image)) << name;
            EXPECT_TRUE(tracker_->last_frame().detector_ran) << name;
            EXPECT_FALSE(tracker_->last_frame().detection_score) << name;
        }
    }
}

TEST_F(PoseTrackerTest, LosingTheBodyRestartsDetectionAndSmoothing) {
    // Supplies the reference result from a tracker that has seen no other frame.
    PoseTracker fresh(options());
    const auto first = fresh.process(messi_);
    ASSERT_TRUE(first);

    // Several frames give the filters some history, so leftovers from it would show in the final
    // comparison.
    for (int frame = 0; frame < 4; ++frame) ASSERT_TRUE(tracker_->process(messi_));
    // The tracked region now shows no body: the presence gate fails.
    const cv::Mat empty = load_rgb("stuff.jpg");
    cv::Mat still_region;
    cv::resize(empty, still_region, messi_.size());
    EXPECT_FALSE(tracker_->process(still_region));
    // The failing frame does not fall back to the detector within the same call; it returns no
    // pose, still reports the presence it measured, and leaves detection to the next call.
    EXPECT_FALSE(tracker_->last_frame().detector_ran);
    ASSERT_TRUE(tracker_->last_frame().presence);
    EXPECT_LE(*tracker_->last_frame().presence, 0.5);

    // Back to the body: the detector runs again and the filters start over, so the frame comes
    // out exactly as a first frame does.
    const auto again = tracker_->process(messi_);
    EXPECT_TRUE(tracker_->last_frame().detector_ran);
    ASSERT_TRUE(again);
    for (int i = 0; i < 33; ++i) {
        EXPECT_FLOAT_EQ((*again)[i].x, (*first)[i].x) << i;
        EXPECT_FLOAT_EQ((*again)[i].visibility, (*first)[i].visibility) << i;
    }
}

// Takes the measured score and presence as the new limits. This relies on separate trackers
// computing bit-identical values for the same photo, because a limit off by one float step would
// flip the outcome. The two gates differ at equality: detection accepts it, presence does not.
TEST_F(PoseTrackerTest, ConfidenceThresholdsAtTheirEdges) {
    ASSERT_TRUE(tracker_->process(messi_));
    const float score = *tracker_->last_frame().detection_score;
    const float presence = *tracker_->last_frame().presence;

    // A presence exactly at the minimum fails the gate.
    PoseTrackerOptions edge = options();
    edge.min_tracking_confidence = presence;
    PoseTracker at_presence(edge);
    EXPECT_FALSE(at_presence.process(messi_));
    EXPECT_EQ(at_presence.last_frame().presence, presence);

    // A detection scoring exactly the minimum is kept, one just below it is not.
    edge = options();
    edge.min_detection_confidence = score;
    PoseTracker at_score(edge);
    EXPECT_TRUE(at_score.process(messi_));
    EXPECT_EQ(at_score.last_frame().detection_score, score);
    // Raises the minimum by the smallest possible float step, which puts the same detection just
    // below it.
    edge.min_detection_confidence = std::nextafter(score, 1.0f);
    PoseTracker above_score(edge);
    EXPECT_FALSE(above_score.process(messi_));
    EXPECT_TRUE(above_score.last_frame().detector_ran);
    EXPECT_FALSE(above_score.last_frame().detection_score);
}

TEST_F(PoseTrackerTest, SmoothingReducesJitterOnNoisyStillFrames) {
    PoseTracker raw(options(false));
    // The fixed seed repeats the same noise on each run, and both trackers receive the same noisy
    // frame, so smoothing is the only option that differs between them.
    cv::RNG rng(3);
    std::vector<std::vector<PoseLandmark>> smoothed, unsmoothed;
    for (int frame = 0; frame < 12; ++frame) {
        // Signed 16-bit noise can hold negative offsets. The sum is then saturated to 8 bits: 250
        // + 9 becomes 255 instead of wrapping to 3.
        cv::Mat noise(messi_.size(), CV_16SC3), noisy;
        rng.fill(noise, cv::RNG::NORMAL, 0, 6);
        cv::add(messi_, noise, noisy, cv::noArray(), CV_8UC3);
        auto a = tracker_->process(noisy);
        auto b = raw.process(noisy);
        ASSERT_TRUE(a && b) << frame;
        smoothed.push_back(*a);
        unsmoothed.push_back(*b);
    }
    // Adds up the change of each point between neighbouring frames, in pixels for positions and as
    // a plain difference for visibility. Starting at frame 1 gives every frame a predecessor, so
    // 12 frames make 11 steps of 33 points.
    auto jitter = [&](const std::vector<std::vector<PoseLandmark>>& seq, bool visibility) {
        double sum = 0;
        for (size_t f = 1; f < seq.size(); ++f)
            for (int i = 0; i < 33; ++i) {
                const PoseLandmark& p = seq[f][i];
                const PoseLandmark& q = seq[f - 1][i];
                sum += visibility ? std::abs(p.visibility - q.visibility)
                                  : std::hypot((p.x - q.x) * messi_.cols, (p.y - q.y) * messi_.rows);
            }
        return sum;
    };
    EXPECT_LT(jitter(smoothed, false), 0.7 * jitter(unsmoothed, false));
    EXPECT_LT(jitter(smoothed, true), 0.5 * jitter(unsmoothed, true));
}

TEST_F(PoseTrackerTest, RejectsUnusableInput) {
    // An empty image, a single channel and float pixels are each refused with an exception rather
    // than reported as "no pose".
    EXPECT_THROW(tracker_->process(cv::Mat()), ValueError);
    EXPECT_THROW(tracker_->process(cv::Mat(48, 64, CV_8UC1, cv::Scalar(0))), ValueError);
    EXPECT_THROW(tracker_->process(cv::Mat(48, 64, CV_32FC3, cv::Scalar::all(0))), ValueError);
    PoseTrackerOptions nowhere = options();
    nowhere.model_folder = test::fixtures_dir() / "no_such_models";
    // The constructor itself throws, before any frame. The braces matter: with parentheses the
    // statement would declare a new variable called nowhere.
    EXPECT_THROW(PoseTracker{nowhere}, FileNotFoundError);
}

TEST_F(PoseTrackerTest, ModelsComeFromTheDataFolderByDefault) {
    // The data folder is a global setting, so the old value is kept here and put back at the end
    // for the tests that follow.
    const std::string saved = get_data_folder();
    PoseTrackerOptions o = options();
    o.model_folder.clear();
    set_data_folder((test::fixtures_dir() / "no_such_data").string());
    // The same options fail here and work below, so an empty model_folder is resolved when the
    // tracker is constructed.
    EXPECT_THROW(PoseTracker{o}, FileNotFoundError);
    set_data_folder((test::source_dir() / "data").string());
    PoseTracker from_data(o);
    EXPECT_TRUE(from_data.process(messi_));
    set_data_folder(saved);
}

}  // namespace
}  // namespace zv
