#include "scripts/head_module/face_detector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "scripts/core/errors.h"
#include "tests/support/face_video.h"
#include "tests/support/paths.h"

namespace zv {
namespace {

std::vector<std::pair<std::string, cv::Mat>> face_images() {
    std::vector<std::pair<std::string, cv::Mat>> images;
    auto add = [&](const std::string& name, const cv::Mat& bgr) {
        cv::Mat gray;
        cv::cvtColor(bgr, gray, cv::COLOR_BGR2GRAY);
        images.emplace_back(name, gray);
    };
    for (const char* name : {"face_swapped.jpg", "227943776_1.jpg", "230501201_1.jpg"})
        add(name, test::sample_image(name));
    cv::VideoCapture video(test::opencv_sample("Megamind.avi").string());
    // Frames with two faces, one small, and with one large face.
    cv::Mat frame;
    for (int i = 0; i <= 220 && video.read(frame); ++i)
        if (i == 20 || i == 60 || i == 220) add("Megamind.avi frame " + std::to_string(i), frame);
    return images;
}

// The AVX2 build finds the faces of the baseline build, to the pixel.
TEST(FaceDetector, BuildsFindTheSameFaces) {
    const FaceDetector baseline(FaceDetector::Build::baseline);
    const FaceDetector best;
    EXPECT_EQ(baseline.build(), FaceDetector::Build::baseline);
    EXPECT_EQ(best.build(), FaceDetector::best_build());
    if (best.build() == FaceDetector::Build::baseline) GTEST_SKIP() << "no AVX2 on this processor";
    for (const auto& [name, gray] : face_images()) {
        const auto want = baseline.detect(gray);
        const auto got = best.detect(gray);
        EXPECT_FALSE(want.empty()) << name;
        ASSERT_EQ(got.size(), want.size()) << name;
        for (std::size_t i = 0; i < want.size(); ++i) {
            EXPECT_LE(std::abs(got[i].left - want[i].left), 1) << name;
            EXPECT_LE(std::abs(got[i].top - want[i].top), 1) << name;
            EXPECT_LE(std::abs(got[i].right - want[i].right), 1) << name;
            EXPECT_LE(std::abs(got[i].bottom - want[i].bottom), 1) << name;
        }
    }
}

// Our scan, on one thread or two, gives dlib's faces and scores to the bit, in either build, on
// frames whose pyramid levels end in every column remainder of the filters' 8-wide steps.
TEST(FaceDetector, ScanGivesDlibsScores) {
    auto images = face_images();
    const cv::Mat frame = images.back().second;
    for (const int width : {64, 97, 203, 331, 640}) {
        cv::Mat scaled;
        cv::resize(frame, scaled, cv::Size(width, width * frame.rows / frame.cols));
        images.emplace_back("Megamind.avi frame 220 at width " + std::to_string(width), scaled);
    }
    for (const auto build : {FaceDetector::Build::baseline, FaceDetector::Build::avx2}) {
        const FaceDetector dlib_scan(build, FaceDetector::Scan::dlib);
        for (const int threads : {1, 2}) {
            const FaceDetector tuned(build, FaceDetector::Scan::tuned, threads);
            for (const auto& [name, gray] : images) {
                const auto want = dlib_scan.detect(gray);
                const auto got = tuned.detect(gray);
                const std::string where = name + ", threads " + std::to_string(threads);
                ASSERT_EQ(got.size(), want.size()) << where;
                for (std::size_t i = 0; i < want.size(); ++i) {
                    EXPECT_EQ(got[i].confidence, want[i].confidence) << where;
                    EXPECT_EQ(std::tie(got[i].left, got[i].top, got[i].right, got[i].bottom),
                              std::tie(want[i].left, want[i].top, want[i].right, want[i].bottom))
                        << where;
                }
            }
        }
    }
}

// Tracking finds the whole-frame search's first face, box and score, in every frame of a
// recording where the face leaves the picture and comes back, Megamind's face is lost and
// found again and the scene cuts to a larger face; also across frames of another size.
TEST(FaceDetector, TrackingFindsTheFirstFaceOfTheWholeFrame) {
    const std::vector<cv::Mat> video = test::face_leaving_video();
    ASSERT_FALSE(video.empty());
    const cv::Ptr<cv::CLAHE> clahe = cv::createCLAHE(2.0, cv::Size(8, 8));
    std::vector<cv::Mat> frames;
    for (std::size_t i = 0; i < video.size(); ++i) {
        cv::Mat gray;
        cv::cvtColor(video[i], gray, cv::COLOR_BGR2GRAY);
        clahe->apply(gray, gray);
        frames.push_back(gray);
        if (i == 10) {
            cv::Mat half;
            cv::resize(gray, half, cv::Size(), 0.5, 0.5, cv::INTER_AREA);
            frames.push_back(half);
        }
    }
    for (const auto build : {FaceDetector::Build::baseline, FaceDetector::Build::avx2}) {
        const FaceDetector whole(build), tracking(build);
        std::size_t without = 0;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            const auto want = whole.detect(frames[i]);
            const auto got = tracking.track(frames[i]);
            const std::string where = "frame " + std::to_string(i) + ", build " + std::to_string(int(build));
            ASSERT_EQ(got.empty(), want.empty()) << where;
            if (want.empty()) {
                ++without;
                continue;
            }
            EXPECT_EQ(std::tie(got[0].left, got[0].top, got[0].right, got[0].bottom),
                      std::tie(want[0].left, want[0].top, want[0].right, want[0].bottom))
                << where;
            EXPECT_EQ(got[0].confidence, want[0].confidence) << where;
        }
        // The recording does lose the face.
        EXPECT_GE(without, 5u);
        EXPECT_LE(without, frames.size() / 3);
    }
}

// Every face tracking finds, second and smaller ones included, is one of the whole-frame
// search's, to the score, and the first is its first, when the faces move up to three cells of
// their scale between frames: windows at the edges of the areas searched score as in the whole
// frame. (A face that turns up where none was known may be missing until the sweep finds it.)
TEST(FaceDetector, TrackingScoresWindowsAsTheWholeFrameDoes) {
    const std::vector<cv::Point> steps{{24, 0}, {0, 24}, {-24, -16}, {16, -24}, {-8, 8}, {-24, 24}, {24, -24}};
    auto images = face_images();
    // Smaller frames: their levels end in other remainders of the filters' 8-column steps.
    const cv::Mat frame = images.back().second;
    for (const int width : {203, 331, 517}) {
        cv::Mat scaled;
        cv::resize(frame, scaled, cv::Size(width, width * frame.rows / frame.cols));
        images.emplace_back("Megamind.avi frame 220 at width " + std::to_string(width), scaled);
    }
    for (const auto& [name, gray] : images) {
        const FaceDetector whole, tracking;
        cv::Point at(0, 0);
        ASSERT_FALSE(tracking.track(gray).empty()) << name;
        // Moves scaled with the picture, so that a face moves about as many of its cells.
        const double scale = std::min(1.0, gray.cols / 640.0);
        for (const cv::Point& step : steps) {
            at += cv::Point(static_cast<int>(step.x * scale), static_cast<int>(step.y * scale));
            cv::Mat moved(gray.size(), gray.type(), cv::Scalar(128));
            const cv::Rect to = cv::Rect(at, gray.size()) & cv::Rect(cv::Point(0, 0), gray.size());
            gray(to - at).copyTo(moved(to));
            const auto want = whole.detect(moved);
            const auto got = tracking.track(moved);
            const std::string where = name + " moved by " + std::to_string(at.x) + ", " + std::to_string(at.y);
            ASSERT_FALSE(got.empty()) << where;
            ASSERT_FALSE(want.empty()) << where;
            EXPECT_EQ(got[0].confidence, want[0].confidence) << where;
            for (const FaceBox& face : got) {
                const auto same = std::find_if(want.begin(), want.end(), [&](const FaceBox& w) {
                    return std::tie(w.left, w.top, w.right, w.bottom) ==
                           std::tie(face.left, face.top, face.right, face.bottom);
                });
                ASSERT_NE(same, want.end()) << where << ": a face at " << face.left << ", " << face.top;
                EXPECT_EQ(face.confidence, same->confidence) << where;
            }
        }
    }
}

// Two real faces composed into camera-sized frames: the followed one (the nearer, clearer face,
// which the whole-frame search puts first) and a smaller one behind, as of a person or a poster.
class TwoFaces {
public:
    TwoFaces() {
        cv::Mat near = test::sample_image("face_swapped.jpg"), far = test::sample_image("230501201_1.jpg");
        cv::resize(near, near, cv::Size(200, 200), 0, 0, cv::INTER_AREA);
        cv::resize(far, far, cv::Size(100, 141), 0, 0, cv::INTER_AREA);
        cv::cvtColor(near, near_, cv::COLOR_BGR2GRAY);
        cv::cvtColor(far, far_, cv::COLOR_BGR2GRAY);
    }
    // The nearer face centred at `at`, or out of view (turned away, a hand in front) without it.
    cv::Mat frame(std::optional<cv::Point> at) const {
        cv::Mat frame(480, 640, CV_8UC1, cv::Scalar(110));
        far_.copyTo(frame(cv::Rect(cv::Point(520, 40), far_.size())));
        if (at) {
            const cv::Rect to(*at - cv::Point(near_.cols / 2, near_.rows / 2), near_.size());
            const cv::Rect inside = to & cv::Rect(0, 0, 640, 480);
            near_(inside - to.tl()).copyTo(frame(inside));
        }
        return frame;
    }

private:
    cv::Mat near_, far_;
};

// With a second face in view, tracking gives the whole-frame search's first face in every frame
// when the followed face jumps between two frames and back, and when it is unseen for a while
// and comes back where it was, near it or elsewhere.
TEST(FaceDetector, TrackingStaysOnTheWholeFramesFirstFaceWithASecondFaceInView) {
    const TwoFaces faces;
    const cv::Point home(230, 260);
    struct Case {
        std::string name;
        std::vector<std::optional<cv::Point>> path;
    };
    std::vector<Case> cases;
    auto hold = [](Case& c, std::optional<cv::Point> at, int frames) { c.path.insert(c.path.end(), frames, at); };
    const std::pair<int, cv::Point> jumps[] = {{60, {1, 0}}, {90, {0, -1}}, {140, {-1, 0}}, {200, {1, 0}}};
    for (const auto& [jump, way] : jumps) {
        Case c{"a jump of " + std::to_string(jump) + " px", {}};
        hold(c, home, 4);
        hold(c, home + jump * way, 4);
        hold(c, home, 4);
        cases.push_back(c);
    }
    for (const int unseen : {9, 30})
        for (const cv::Point& back : {cv::Point(0, 0), cv::Point(12, -8), cv::Point(90, 0)}) {
            Case c{std::to_string(unseen) + " frames unseen, back " + std::to_string(back.x) + ", " +
                       std::to_string(back.y) + " px from where it was",
                   {}};
            hold(c, home, 4);
            hold(c, std::nullopt, unseen);
            hold(c, home + back, 6);
            cases.push_back(c);
        }
    const FaceDetector whole;
    for (const Case& c : cases) {
        const FaceDetector tracking;
        for (std::size_t i = 0; i < c.path.size(); ++i) {
            const cv::Mat frame = faces.frame(c.path[i]);
            const auto want = whole.detect(frame);
            const auto got = tracking.track(frame);
            const std::string where = c.name + ", frame " + std::to_string(i);
            ASSERT_EQ(want.size(), c.path[i] ? 2u : 1u) << where;
            ASSERT_FALSE(got.empty()) << where;
            EXPECT_EQ(std::tie(got[0].left, got[0].top, got[0].right, got[0].bottom),
                      std::tie(want[0].left, want[0].top, want[0].right, want[0].bottom))
                << where;
        }
    }
}

// Which face tracking follows: the nearer one from the start, also when it jumps far between two
// frames; while it is unseen, none, however long, the other face in view all along never
// standing in for it; back where it was, near it or elsewhere, it is followed again in the frame
// it shows. Taken up, the other face is followed from that frame on, and the first one back
// does not take it over.
TEST(FaceDetector, TrackingFollowsOneFaceAndNoOtherStandsInForIt) {
    const TwoFaces faces;
    const cv::Point home(230, 260);
    auto followed_at = [](const std::vector<FaceBox>& got) -> std::optional<cv::Point> {
        std::optional<cv::Point> at;
        for (const FaceBox& f : got)
            if (f.followed) {
                EXPECT_FALSE(at) << "two faces followed";
                at = cv::Point(static_cast<int>((f.left + f.right) / 2), static_cast<int>((f.top + f.bottom) / 2));
            }
        return at;
    };
    auto near = [&](std::optional<cv::Point> at, cv::Point expected) {
        return at && cv::norm(*at - expected) < 30;
    };
    const cv::Point far_centre(570, 110);
    struct Step {
        std::optional<cv::Point> at;  // the nearer face, or unseen
        bool take_up;
        std::optional<cv::Point> followed;  // where the followed face is, or none
    };
    const std::optional<cv::Point> none;
    std::vector<std::pair<std::string, std::vector<Step>>> cases;
    for (const int unseen : {3, 20})
        for (const cv::Point& back : {cv::Point(0, 0), cv::Point(12, -8), cv::Point(-150, 40)}) {
            std::vector<Step> steps(4, {home, false, home});
            steps.insert(steps.end(), unseen, {none, false, none});
            steps.insert(steps.end(), 4, {home + back, false, home + back});
            cases.emplace_back(std::to_string(unseen) + " frames unseen, back " + std::to_string(back.x) + ", " +
                                   std::to_string(back.y) + " px from where it was",
                               steps);
        }
    {
        std::vector<Step> steps(4, {home, false, home});
        steps.insert(steps.end(), 3, {home + cv::Point(200, 0), false, home + cv::Point(200, 0)});
        steps.insert(steps.end(), 3, {home, false, home});
        cases.emplace_back("a jump of 200 px and back", steps);
    }
    {
        std::vector<Step> steps(4, {home, false, home});
        steps.insert(steps.end(), 2, {none, false, none});
        steps.insert(steps.end(), 3, {none, true, far_centre});
        steps.insert(steps.end(), 4, {home, false, far_centre});
        cases.emplace_back("the other face taken up", steps);
    }
    for (const auto& [name, steps] : cases) {
        const FaceDetector tracking;
        for (std::size_t i = 0; i < steps.size(); ++i) {
            const std::string where = name + ", frame " + std::to_string(i);
            const std::optional<cv::Point> got = followed_at(tracking.track(faces.frame(steps[i].at), steps[i].take_up));
            if (steps[i].followed)
                EXPECT_TRUE(near(got, *steps[i].followed)) << where;
            else
                EXPECT_FALSE(got) << where;
        }
    }
}

TEST(FaceDetector, TakesOnlyOneChannelBytes) {
    const FaceDetector detector;
    EXPECT_TRUE(detector.detect(cv::Mat(48, 64, CV_8UC1, cv::Scalar(0))).empty());
    EXPECT_THROW(detector.detect(cv::Mat()), ValueError);
    EXPECT_THROW(detector.detect(cv::Mat(48, 64, CV_8UC3, cv::Scalar(0))), ValueError);
}

}  // namespace
}  // namespace zv
