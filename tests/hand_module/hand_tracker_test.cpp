/*
 * Runs the hand tracker on sample photographs and on frames composed from them, and checks the
 * returned hands against stored values. Most tests pass an RGB image to `process` and then read
 * `last_trace`, which tells whether the palm detector ran and which palms, crops and presence
 * scores that call produced. A tracker carries its hands from one call to the next, so the order
 * of frames decides what is expected, and each test starts with a tracker of its own. The
 * remaining tests call the `zv::hand` helpers directly with hand-made numbers to pin down
 * thresholds and geometry.
 */
#include "scripts/hand_module/hand_tracker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "scripts/core/errors.h"
#include "tests/support/paths.h"

namespace {

using zv::HandResult;
using zv::HandTracker;
using zv::HandTrackerOptions;

// `imread` gives BGR, so the channels are swapped before the tracker sees the image. A missing
// file is reported by name with EXPECT, because ASSERT cannot be used in a function that returns a
// value. `flip` mirrors left and right, which turns a right hand into a left one.
cv::Mat rgb_sample(const std::string& name, bool flip = false) {
    cv::Mat bgr = cv::imread(zv::test::opencv_sample(name).string(), cv::IMREAD_COLOR);
    EXPECT_FALSE(bgr.empty()) << name;
    cv::Mat rgb;
    cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
    if (flip) cv::flip(rgb, rgb, 1);
    return rgb;
}

// Both confidence thresholds stay at their defaults here; tests that need others change the
// returned copy.
HandTrackerOptions options(int max_hands) {
    HandTrackerOptions o;
    o.max_num_hands = max_hands;
    o.model_folder = zv::test::source_dir() / "data" / "ml_models" / "hand";
    return o;
}

double degrees(double radians) { return radians * 180.0 / std::numbers::pi; }

// handSrc.jpg, first frame: pixels for x and y, z as reported.
const double kHandSrc[21][3] = {
    {9.2, 259.5, 0.000},    {48.0, 162.4, -0.029},  {128.5, 99.0, -0.040},
    {196.1, 57.7, -0.051},  {244.1, 21.5, -0.063},  {268.8, 186.9, 0.004},
    {367.9, 161.5, -0.016}, {429.4, 148.4, -0.042}, {477.3, 139.6, -0.064},
    {281.5, 254.6, -0.011}, {399.7, 256.6, -0.025}, {473.5, 258.6, -0.051},
    {528.4, 259.7, -0.072}, {270.3, 316.2, -0.033}, {380.0, 324.6, -0.059},
    {447.7, 327.4, -0.088}, {503.2, 327.1, -0.109}, {239.5, 373.4, -0.058},
    {320.4, 404.8, -0.084}, {372.5, 422.7, -0.096}, {419.6, 437.1, -0.105},
};

TEST(HandTracker, PalmAnchors) {
    const auto& a = zv::hand::palm_anchors();
    ASSERT_EQ(a.size(), 2016u);
    // The expected values equal 0.5/24, 0.5/12 and 11.5/12. x and y agree at each of these
    // indices, so one number checks both.
    for (auto [i, v] : {std::pair{0, 0.0208333f}, {1152, 0.0416667f}, {2015, 0.9583333f}}) {
        EXPECT_NEAR(a[i].x, v, 1e-6) << i;
        EXPECT_NEAR(a[i].y, v, 1e-6) << i;
    }
}

// Follows one frame through the stages in order: palm box, rotated crop, presence, landmarks.
// Coordinates are fractions of the image, so they are multiplied by 640 and 480 to state the
// tolerances in pixels.
TEST(HandTracker, FirstFrameOnHandSrc) {
    const cv::Mat image = rgb_sample("handSrc.jpg");
    HandTracker tracker(options(2));
    const auto hands = tracker.process(image);
    const auto& trace = tracker.last_trace();

    ASSERT_TRUE(trace.palm_detector_ran);
    ASSERT_EQ(trace.palms.size(), 1u);
    const auto& palm = trace.palms[0];
    EXPECT_NEAR(palm.score, 0.9893, 0.01);
    EXPECT_NEAR(palm.xmin * 640, 15.2, 1.0);
    EXPECT_NEAR(palm.ymin * 480, 117.7, 1.0);
    // The box is square in pixels, not in fractions: 282 px is about 0.44 of the width but 0.59 of
    // the height.
    EXPECT_NEAR(palm.width * 640, 282.0, 1.0);
    EXPECT_NEAR(palm.height * 480, 282.0, 1.0);
    EXPECT_NEAR(palm.keypoints[0].x * 640, 22.7, 1.0);
    EXPECT_NEAR(palm.keypoints[0].y * 480, 288.8, 1.0);
    EXPECT_NEAR(palm.keypoints[2].x * 640, 282.1, 1.0);
    EXPECT_NEAR(palm.keypoints[2].y * 480, 263.6, 1.0);
    ASSERT_EQ(trace.rects.size(), 1u);
    const auto& rect = trace.rects[0];
    // The crop is not centred on the palm box, whose centre is (156.2, 258.7). It lies about 141
    // px away, half the box side, in the direction from keypoint 0 to keypoint 2.
    EXPECT_NEAR(rect.cx * 640, 296.5, 1.0);
    EXPECT_NEAR(rect.cy * 480, 245.1, 1.0);
    // 733.2 is 2.6 times the palm box side of 282. It is wider than the image, so a crop's size as
    // a fraction may exceed 1.
    EXPECT_NEAR(rect.w * 640, 733.2, 2.0);
    EXPECT_NEAR(rect.h * 480, 733.2, 2.0);
    // From keypoint 0 to keypoint 2 is (259.4, -25.2) px, about 5.5 degrees above horizontal; the
    // rotation is what is missing to upright, 90 - 5.5 = 84.5.
    EXPECT_NEAR(degrees(rect.rotation), 84.5, 0.2);
    EXPECT_NEAR(trace.presence[0], 0.9932, 0.01);

    ASSERT_EQ(hands.size(), 1u);
    EXPECT_EQ(hands[0].label, "Right");
    EXPECT_EQ(hands[0].index, 1);
    EXPECT_NEAR(hands[0].score, 0.651, 0.01);
    for (int i = 0; i < 21; ++i) {
        const auto& lm = hands[0].landmarks[i];
        EXPECT_NEAR(lm.x * 640, kHandSrc[i][0], 2.0) << "point " << i;
        EXPECT_NEAR(lm.y * 480, kHandSrc[i][1], 2.0) << "point " << i;
        EXPECT_NEAR(lm.z, kHandSrc[i][2], 0.006) << "point " << i;
    }
}

// Repeated frames: with room for a second hand the detector searches every other frame, but
// association keeps one hand; with max_num_hands 1 the tracked hand stops the detector.
TEST(HandTracker, TracksOverRepeatedFrames) {
    const cv::Mat image = rgb_sample("handSrc.jpg");
    for (int max_hands : {2, 1}) {
        HandTracker tracker(options(max_hands));
        for (int frame = 0; frame < 10; ++frame) {
            const auto hands = tracker.process(image);
            const auto& trace = tracker.last_trace();
            // Frame 0 always detects, as nothing is tracked yet. After that the detector runs on
            // frames 1, 3, 5, 7 and 9 with room for two hands, and not at all with room for one.
            EXPECT_EQ(trace.palm_detector_ran, (max_hands == 2 && frame % 2 == 1) || frame == 0)
                << "max " << max_hands << " frame " << frame;
            ASSERT_EQ(hands.size(), 1u) << "max " << max_hands << " frame " << frame;
            EXPECT_EQ(trace.rects.size(), 1u);
            EXPECT_GT(trace.presence[0], 0.98);
            EXPECT_EQ(hands[0].label, "Right");
            for (int tip : {4, 8, 12, 16, 20}) {
                // The tolerance is wider than the 2 px of the first-frame test, because the
                // reference points belong to frame 0 and later frames use another crop.
                EXPECT_NEAR(hands[0].landmarks[tip].x * 640, kHandSrc[tip][0], 6.0) << tip;
                EXPECT_NEAR(hands[0].landmarks[tip].y * 480, kHandSrc[tip][1], 6.0) << tip;
            }
            // The x check tells the two sources apart: the detector's crop is centred at 296.5,
            // well outside 229 ± 15.
            if (frame > 0) {
                // Tracked crops come from the landmarks, not from the detector's box.
                EXPECT_NEAR(trace.rects[0].cx * 640, 229, 15);
                EXPECT_NEAR(trace.rects[0].cy * 480, 232, 15);
            }
        }
        // The next call would be frame 10, on which neither setting runs the detector, so a run
        // there shows that `reset` dropped the tracked hand.
        tracker.reset();
        tracker.process(image);
        EXPECT_TRUE(tracker.last_trace().palm_detector_ran);
    }
}

// A recording: handSrc.jpg shrunk at the left edge, alone for the first `alone` frames; then its
// mirror image, a second hand labelled "Left", appears at the right edge.
std::vector<cv::Mat> second_hand_recording(int alone, int frames) {
    cv::Mat hand;
    cv::resize(rgb_sample("handSrc.jpg"), hand, cv::Size(), 0.45, 0.45, cv::INTER_AREA);
    cv::Mat mirrored;
    cv::flip(hand, mirrored, 1);
    std::vector<cv::Mat> recording;
    for (int f = 0; f < frames; ++f) {
        // Allocated anew in each pass: `push_back` copies only the Mat header, so a shared frame
        // would make all entries show the last picture.
        cv::Mat frame(480, 640, CV_8UC3, cv::Scalar(200, 200, 200));
        const int y = (480 - hand.rows) / 2;
        hand.copyTo(frame(cv::Rect(0, y, hand.cols, hand.rows)));
        if (f >= alone) mirrored.copyTo(frame(cv::Rect(640 - hand.cols, y, hand.cols, hand.rows)));
        recording.push_back(frame);
    }
    return recording;
}

// With one hand tracked the search for a second runs in the background: the hand that appears is
// tracked within two frames, and the tracked hand's landmarks are those it gets when no search
// runs at all (max_num_hands 1).
TEST(HandTracker, SecondHandThatAppearsIsPickedUp) {
    // It appears on a frame that takes the search of the frame before (without it): the
    // longest wait.
    constexpr int kAlone = 4;
    const auto recording = second_hand_recording(kAlone, kAlone + 4);
    // Both trackers get the same frames in step. `one` has no room for a second hand, so it serves
    // as the reference that no search can influence.
    HandTracker two(options(2)), one(options(1));
    int picked_up = -1;
    for (int f = 0; f < static_cast<int>(recording.size()); ++f) {
        const auto both = two.process(recording[f]);
        const auto single = one.process(recording[f]);
        ASSERT_EQ(single.size(), 1u) << "frame " << f;
        // Matched by label, since the order of the returned hands is not taken for granted.
        const auto tracked = std::find_if(both.begin(), both.end(), [&](const HandResult& h) {
            return h.label == single[0].label;
        });
        ASSERT_NE(tracked, both.end()) << "frame " << f;
        for (int i = 0; i < 21; ++i) {
            // Compared exactly, without a tolerance: a background search must not alter the
            // tracked hand at all.
            EXPECT_EQ(tracked->landmarks[i].x, single[0].landmarks[i].x) << "frame " << f << " point " << i;
            EXPECT_EQ(tracked->landmarks[i].y, single[0].landmarks[i].y) << "frame " << f << " point " << i;
        }
        if (both.size() == 2 && picked_up < 0) picked_up = f;
        // The search runs on every other frame, then rests once both hands are tracked.
        EXPECT_EQ(two.last_trace().palm_detector_ran, (picked_up < 0 && f % 2 == 1) || f == 0)
            << "frame " << f;
        if (picked_up >= 0) {
            ASSERT_EQ(both.size(), 2u) << "frame " << f;
            const auto& other = both[tracked == both.begin() ? 1 : 0];
            EXPECT_EQ(other.label, "Left");
            EXPECT_GT(other.landmarks[9].x, 0.5) << "frame " << f;
        } else {
            EXPECT_EQ(both.size(), 1u) << "frame " << f;
        }
    }
    EXPECT_GE(picked_up, kAlone);
    // The worst case: frame 3 searches without the second hand, frame 4 takes that empty-handed
    // result, frame 5 searches again and frame 6 = kAlone + 2 picks the hand up.
    EXPECT_LE(picked_up, kAlone + 2);
}

TEST(HandTracker, HandednessOfMirroredAndOtherImages) {
    struct Case {
        std::string image;
        bool flip;
        std::string label;
        double first_score;
    };
    for (const Case& c : {Case{"handSrc.jpg", true, "Left", 0.700},
                          Case{"handDst.jpg", false, "Right", 0.902}}) {
        HandTracker tracker(options(2));
        const cv::Mat image = rgb_sample(c.image, c.flip);
        for (int frame = 0; frame < 3; ++frame) {
            const auto hands = tracker.process(image);
            ASSERT_EQ(hands.size(), 1u) << c.image << " frame " << frame;
            EXPECT_EQ(hands[0].label, c.label) << c.image << " frame " << frame;
            // The score is compared on the first frame only, where the crop comes from the
            // detector; later crops follow the landmarks.
            if (frame == 0) {
                EXPECT_NEAR(hands[0].score, c.first_score, 0.01) << c.image;
            }
        }
    }
}

TEST(HandTracker, NoHandOnNegatives) {
    HandTracker tracker(options(2));
    for (const char* name : {"fruits.jpg", "stuff.jpg", "aero1.jpg", "basketball1.png"}) {
        for (int frame = 0; frame < 2; ++frame) {
            EXPECT_TRUE(tracker.process(rgb_sample(name)).empty()) << name;
            // With no hand tracked the detector runs on every frame, not on every other one.
            EXPECT_TRUE(tracker.last_trace().palm_detector_ran);
            EXPECT_TRUE(tracker.last_trace().palms.empty()) << name;
        }
    }
}

TEST(HandTracker, ConfidenceOptionsGateDetectionAndPresence) {
    const cv::Mat image = rgb_sample("handSrc.jpg");
    auto strict_detection = options(2);
    strict_detection.min_detection_confidence = 0.995;  // palm scores 0.989
    HandTracker a(strict_detection);
    EXPECT_TRUE(a.process(image).empty());
    EXPECT_TRUE(a.last_trace().palms.empty());

    auto strict_tracking = options(2);
    strict_tracking.min_tracking_confidence = 0.999;  // presence 0.993
    HandTracker b(strict_tracking);
    EXPECT_TRUE(b.process(image).empty());
    // The trace keeps the presence score of a crop even when that score is too low for a hand to
    // be returned.
    EXPECT_EQ(b.last_trace().presence.size(), 1u);
    // The lost hand is not tracked: the next frame detects again.
    b.process(image);
    EXPECT_TRUE(b.last_trace().palm_detector_ran);
}

TEST(HandTracker, ThresholdEdges) {
    // A logit of 0 scores exactly 0.5: kept at min_detection_confidence 0.5.
    std::vector<float> boxes(2016 * 18, 0.0f), logits(2016, -100.0f);
    // Each anchor has 18 values, with width and height at offsets 2 and 3. 19.2 decodes to 0.1 of
    // the image, so the left edge lies 0.05 left of the anchor's centre. The other anchors' logits
    // of -100 score practically 0 and drop out.
    boxes[2] = boxes[3] = 19.2f;
    logits[0] = 0.0f;
    const auto kept = zv::hand::decode_palms(boxes.data(), logits.data(), 0.5f);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_FLOAT_EQ(kept[0].score, 0.5f);
    EXPECT_NEAR(kept[0].xmin, 0.0208333f - 0.05f, 1e-6);
    EXPECT_TRUE(zv::hand::decode_palms(boxes.data(), logits.data(), 0.5001f).empty());
    boxes[3] = -1.0f;  // negative height
    // The threshold is back at 0.5, which this score passes, so only the negative height can
    // reject the box.
    EXPECT_TRUE(zv::hand::decode_palms(boxes.data(), logits.data(), 0.5f).empty());

    // Presence is strict, unlike detection: a score equal to the threshold is not a hand.
    EXPECT_FALSE(zv::hand::hand_present(0.5f, 0.5));
    EXPECT_TRUE(zv::hand::hand_present(0.5001f, 0.5));

    // The raw value counts towards "Left": 0.7 gives Left at 0.7, while 0.2 gives Right at 1 - 0.2
    // = 0.8.
    for (auto [r, label, score, index] :
         {std::tuple{0.7f, "Left", 0.7, 0}, {0.2f, "Right", 0.8, 1}}) {
        HandResult h;
        zv::hand::classify_handedness(r, h);
        EXPECT_EQ(h.label, label);
        EXPECT_NEAR(h.score, score, 1e-6);
        EXPECT_EQ(h.index, index);
    }
}

TEST(HandTracker, AssociationRectsOverlap) {
    // Fields are centre x and y, width, height and rotation. This one spans 0.3 to 0.7; shifted to
    // 0.5 to 0.9 it shares 0.2 × 0.4 = 0.08 of a union of 0.32 - 0.08 = 0.24.
    const zv::HandRect a{0.5, 0.5, 0.4, 0.4, 0.0};
    EXPECT_NEAR(zv::hand::rect_iou(a, a), 1.0, 1e-12);
    // Rotation is ignored; a shift by half the width leaves 1/3.
    EXPECT_NEAR(zv::hand::rect_iou(a, {0.7, 0.5, 0.4, 0.4, 1.0}), 1.0 / 3.0, 1e-9);
    // This one starts at 0.75, past the first one's right edge at 0.7, and the result must be
    // exactly 0, not negative.
    EXPECT_EQ(zv::hand::rect_iou(a, {0.95, 0.5, 0.4, 0.4, 0.0}), 0.0);
}

TEST(HandTracker, RejectsImagesThatAreNotThreeChannelBytes) {
    HandTracker tracker(options(1));
    EXPECT_THROW(tracker.process(cv::Mat()), zv::ValueError);
    EXPECT_THROW(tracker.process(cv::Mat(48, 64, CV_8UC1, cv::Scalar(0))), zv::ValueError);
    EXPECT_THROW(tracker.process(cv::Mat(48, 64, CV_32FC3, cv::Scalar(0))), zv::ValueError);
}

TEST(HandTracker, MissingModelsFailAtConstruction) {
    auto o = options(1);
    o.model_folder = zv::test::fixtures_dir() / "no_such_model_folder";
    // The braces matter: `HandTracker(o);` as a statement would declare a new variable `o` instead
    // of constructing from the options.
    EXPECT_THROW(HandTracker{o}, zv::FileNotFoundError);
}

}  // namespace
