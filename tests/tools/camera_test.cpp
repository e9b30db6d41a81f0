#include "scripts/tools/camera.h"

#include <gtest/gtest.h>
#include <opencv2/videoio.hpp>

#include <condition_variable>
#include <future>

#include "scripts/core/errors.h"
#include "scripts/tools/json_editors/json_editor.h"
#include "tests/support/paths.h"
#include "tests/support/video_camera.h"

namespace {

using namespace std::chrono_literals;

// A fake webcam driven step by step: frame n is only captured once the test lets it through.
// Frame n has the value n in its rightmost column (which a mirror moves to the left).
struct Script {
    std::mutex m;
    std::condition_variable cv;
    int allowed = 1;  // frames that may be captured; the constructor takes the first
    int captured = 0;
    int reads = 0;  // reads begun
    int fail_at = -1;  // the capture with this number fails
    bool released = false;
    std::vector<uchar*> buffers;

    void allow(int n) {
        {
            std::lock_guard l(m);
            allowed += n;
        }
        cv.notify_all();
    }
    // Waits until the capture thread has begun `n` reads in all.
    void wait_reads(int n) {
        std::unique_lock l(m);
        cv.wait(l, [&] { return reads >= n; });
    }
};

class ScriptedSource : public zv::FrameSource {
public:
    explicit ScriptedSource(std::shared_ptr<Script> s) : s_(std::move(s)) {}
    bool read(cv::Mat& image) override {
        std::unique_lock l(s_->m);
        ++s_->reads;
        s_->cv.notify_all();
        // A forgotten step must not hang the test: give up after a while.
        bool go = s_->cv.wait_for(l, 5s, [&] { return s_->captured < s_->allowed || s_->captured == s_->fail_at; });
        if (!go || s_->captured == s_->fail_at) return false;
        image = cv::Mat(4, 6, CV_8UC3, cv::Scalar(0, 0, 0));
        image.col(5).setTo(cv::Scalar(s_->captured, s_->captured, s_->captured));
        s_->buffers.push_back(image.data);
        ++s_->captured;
        s_->cv.notify_all();
        return true;
    }
    void set(int, double) override {}
    void release() override {
        std::lock_guard l(s_->m);
        s_->released = true;
    }

private:
    std::shared_ptr<Script> s_;
};

int number_of(const cv::Mat& frame) { return frame.at<cv::Vec3b>(0, 0)[0]; }

class CameraTest : public ::testing::Test {
protected:
    void SetUp() override {
        zv::set_data_folder((zv::test::source_dir() / "data").string());
        script = std::make_shared<Script>();
        zv::Camera::set_source_opener([s = script](int) { return std::make_unique<ScriptedSource>(s); });
    }
    void TearDown() override { zv::Camera::set_source_opener(nullptr); }
    std::shared_ptr<Script> script;
};

}  // namespace

TEST_F(CameraTest, ReadHandsOutEachNewestFrameOnceMirrored) {
    zv::Camera camera;
    // The construction frame (0) is never handed out: the first read waits for frame 1.
    auto first = std::async(std::launch::async, [&] { return camera.read(); });
    EXPECT_EQ(first.wait_for(50ms), std::future_status::timeout);
    script->allow(1);
    cv::Mat one = first.get();
    EXPECT_EQ(number_of(one), 1);
    EXPECT_EQ(one.at<cv::Vec3b>(0, 5)[0], 0);  // the marked column moved to the left

    // A slow reader gets the newest frame; those in between are dropped.
    script->allow(3);
    script->wait_reads(6);  // frame 4 is stored once the thread asks for the next one
    cv::Mat four = camera.read();
    EXPECT_EQ(number_of(four), 4);

    // Nothing new since: the next read waits for the next capture.
    auto next = std::async(std::launch::async, [&] { return camera.read(); });
    EXPECT_EQ(next.wait_for(50ms), std::future_status::timeout);
    script->allow(1);
    cv::Mat five = next.get();
    EXPECT_EQ(number_of(five), 5);

    // Every frame is an image of its own: drawing on one leaves the others alone.
    EXPECT_NE(one.data, four.data);
    EXPECT_NE(four.data, five.data);
    four.setTo(cv::Scalar(9, 9, 9));
    EXPECT_EQ(number_of(five), 5);
    EXPECT_EQ(number_of(one), 1);
    script->allow(1);  // the capture thread is waiting for the device
    camera.close();
    EXPECT_TRUE(script->released);
}

TEST_F(CameraTest, NoFrameAtConstruction) {
    script->fail_at = 0;
    try {
        zv::Camera camera;
        FAIL() << "no error";
    } catch (const zv::RuntimeError& e) {
        EXPECT_EQ(e.parts(), (std::vector<std::string>{"Could not read the frame", R"( of camera 0 ("general/camera/camera_nr"))",
                                            "reading frame unsuccessful"}));
        EXPECT_STREQ(e.what(),
                     R"(Could not read the frame of camera 0 ("general/camera/camera_nr"): reading frame unsuccessful)");
    }
}

TEST_F(CameraTest, FailedCaptureIsRaisedByReadInsteadOfWaiting) {
    script->fail_at = 2;
    zv::Camera camera;
    script->allow(1);
    EXPECT_EQ(number_of(camera.read()), 1);
    script->allow(1);  // capture 2 fails on the capture thread
    try {
        camera.read();
        FAIL() << "no error";
    } catch (const zv::RuntimeError& e) {
        EXPECT_EQ(e.parts(), (std::vector<std::string>{"Could not read the frame", R"( of camera 0 ("general/camera/camera_nr"))",
                                            "reading frame unsuccessful"}));
    }
    EXPECT_FALSE(script->released);  // the failed thread leaves the device to close
    camera.close();
    EXPECT_TRUE(script->released);
    camera.close();  // a second close does nothing more
}

TEST_F(CameraTest, CloseWaitsForTheCaptureInProgress) {
    zv::Camera camera;
    script->wait_reads(2);
    // The capture thread is blocked in a read; close lets it finish, then it stops.
    auto closing = std::async(std::launch::async, [&] { camera.close(); });
    EXPECT_EQ(closing.wait_for(50ms), std::future_status::timeout);
    script->allow(1);
    closing.get();
    EXPECT_TRUE(script->released);
    EXPECT_EQ(script->captured, 2);
}

TEST(CameraOnVideo, AVideoFileStandsInForTheWebcam) {
    zv::set_data_folder((zv::test::source_dir() / "data").string());
    std::filesystem::path file = zv::test::opencv_sample("vtest.avi");
    cv::VideoCapture direct(file.string());
    cv::Mat original;
    ASSERT_TRUE(direct.read(original));

    zv::test::VideoCamera video(file, /*fps=*/200);
    zv::Camera camera;
    cv::Mat a = camera.read(), b = camera.read();
    camera.close();
    // Device 0 at the configured 640 x 480 was asked for; the file keeps its own size.
    EXPECT_EQ(video.opened(), std::vector<int>{0});
    EXPECT_EQ(video.settings(), (std::vector<std::pair<int, double>>{{cv::CAP_PROP_FRAME_WIDTH, 640},
                                                                      {cv::CAP_PROP_FRAME_HEIGHT, 480}}));
    EXPECT_EQ(video.released(), 1);
    ASSERT_EQ(a.size(), original.size());
    EXPECT_EQ(a.type(), CV_8UC3);
    EXPECT_GT(cv::norm(a, b, cv::NORM_L1), 0);  // consecutive frames, not the same one twice
    // Mirrored: the frame matches the file's frames flipped, not as they are.
    cv::Mat flipped;
    cv::flip(original, flipped, 1);
    EXPECT_LT(cv::norm(a, flipped, cv::NORM_L1), cv::norm(a, original, cv::NORM_L1));
}
