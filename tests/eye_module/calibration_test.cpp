// The gaze calibration with a scripted camera, view, clock and beep, and the eye module on the
// fake runtime.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "scripts/core/errors.h"
#include "scripts/eye_module/eye_calculation.h"
#include "scripts/eye_module/eye_calibration.h"
#include "scripts/eye_module/eye_module.h"
#include "scripts/eye_module/pose3d/modules/parse_poses.h"
#include "scripts/platform/recording_os.h"
#include "tests/support/data_folder.h"
#include "tests/support/eye_networks.h"
#include "tests/support/paths.h"
#include "tests/support/video_camera.h"

namespace zv {
namespace {

class Calibration : public ::testing::Test {
protected:
    void SetUp() override {
        // Each sample is one frame's own gaze.
        std::ifstream in(test::source_dir() / "data" / "config.json");
        std::stringstream text;
        text << in.rdbuf();
        std::string config = text.str();
        const std::string key = "\"num_to_denoise\": 5";
        config.replace(config.find(key), key.size(), "\"num_to_denoise\": 1");
        folder.write("config.json", config);
        test::script_eye_networks(*fake, scene);
        testing::internal::CaptureStdout();
        module = EyeModule::kind().create();
        module->add_gesture("gaze_nose3d_gesture", {Primitive("gaze", true), Primitive("nose3d", true)});
        RawData raw;
        const auto begun = module->update_and_get_activated_gestures(raw, frame(480));
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(begun.size(), 1u);
        gesture = begun.front();
    }

    cv::Mat frame(int rows) {
        static const cv::Mat picture = test::sample_image("face_swapped.jpg");
        cv::Mat f;
        cv::resize(picture, f, cv::Size(640, rows));
        return f;
    }

    // A clock that moves 0.25 s with every frame read, and a gaze that turns with every frame.
    HeadCalibrator::Devices devices(int rows) {
        HeadCalibrator::Devices d;
        d.read = [this, rows] {
            now += 0.25;
            scene->gaze = {0.01f * static_cast<float>(reads.size() % 13), -0.17f - 0.003f * (reads.size() % 7), 0.5f};
            reads.push_back({now, scene->gaze});
            log.push_back("read");
            return frame(rows);
        };
        d.show = [this](cv::Mat& screen) { log.push_back("show " + std::to_string(screen.cols) + "x" + std::to_string(screen.rows)); };
        d.window_open = [this] { return window_open(); };
        d.now = [this] { return now; };
        d.beep = [this](int f, int ms) {
            log.push_back("beep " + std::to_string(f) + " " + std::to_string(ms));
            beeps.push_back(now);
        };
        d.release = [this] { log.push_back("release"); };
        return d;
    }

    test::TempDataFolder folder;
    std::shared_ptr<platform::RecordingOS> recording = std::make_shared<platform::RecordingOS>();
    platform::ScopedOS scoped_os{recording};
    std::shared_ptr<test::FakeRuntime> fake = std::make_shared<test::FakeRuntime>();
    inference::ScopedRuntime scoped{fake};
    std::shared_ptr<test::EyeScene> scene = std::make_shared<test::EyeScene>();
    ModulePtr module;
    GesturePtr gesture;

    double now = 100;
    struct Read {
        double time;
        std::array<float, 3> gaze;
    };
    std::vector<Read> reads;
    std::vector<double> beeps;
    std::vector<std::string> log;
    std::function<bool()> window_open = [] { return true; };
};

TEST_F(Calibration, AveragesEachDirectionOverItsWindowAfterABeep) {
    HeadCalibrator calibrator(*module, devices(480));
    const auto [maxy, maxx, miny, minx, done] = calibrator.calibrate(*gesture);
    EXPECT_TRUE(done);

    // A window starts with the frame after its beep; frames more than 1 s and at most 3 s into
    // it are sampled: not the one at exactly 1 s, and the first one after 3 s ends it.
    const float* nose = pose3d_modules::parse_poses(scene->pose, 256.0 / 480, 8, 512).first.ptr<float>() + 4;
    const Coords nose3d = {-nose[2], nose[0], -nose[1]};
    ASSERT_EQ(beeps.size(), 4u);
    double expected[4];
    for (int w = 0; w < 4; ++w) {
        const double start = beeps[w] + 0.25;
        double sum = 0;
        int count = 0;
        for (const Read& r : reads) {
            const double elapsed = r.time - start;
            if (elapsed <= 1 || elapsed > 3) continue;
            const auto [x, y] = gaze2screen(Config()).get_coor(Coords(r.gaze.begin(), r.gaze.end()), nose3d);
            sum += w % 2 == 0 ? y : x;
            ++count;
        }
        EXPECT_EQ(count, 8);
        expected[w] = sum / count;
    }
    EXPECT_DOUBLE_EQ(maxy, expected[0]);
    EXPECT_DOUBLE_EQ(maxx, expected[1]);
    EXPECT_DOUBLE_EQ(miny, expected[2]);
    EXPECT_DOUBLE_EQ(minx, expected[3]);

    // The intro's last frame is read once 8 s have passed; each panel follows its beep; the
    // camera and view go at the end.
    EXPECT_NEAR(beeps[0] - reads.front().time, 8.25, 1e-9);
    int beeps_seen = 0;
    for (size_t i = 0; i < log.size(); ++i) {
        if (log[i].rfind("beep", 0) != 0) continue;
        ++beeps_seen;
        EXPECT_EQ(log[i], "beep 2500 500");
        ASSERT_LT(i + 2, log.size());
        EXPECT_EQ(log[i + 1], "read");
        EXPECT_EQ(log[i + 2], "show 1280x480");
    }
    EXPECT_EQ(beeps_seen, 4);
    EXPECT_EQ(log.back(), "release");
}

TEST_F(Calibration, AWindowWithoutSamplesIsAnErrorAndTheDevicesAreReleased) {
    // The view's window goes after the intro's first screen; frames of 360 rows get a panel
    // as tall as they are.
    window_open = [this] { return log.size() < 2; };
    HeadCalibrator calibrator(*module, devices(360));
    testing::internal::CaptureStdout();
    try {
        calibrator.calibrate(*gesture);
        FAIL() << "calibrated";
    } catch (const RuntimeError& e) {
        EXPECT_THAT(e.what(), testing::HasSubstr("took no sample while looking UP"));
    }
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(log.at(1), "show 1280x360");
    EXPECT_EQ(log.back(), "release");
}

TEST_F(Calibration, NoFaceNoSample) {
    scene->faces.clear();
    HeadCalibrator calibrator(*module, devices(480));
    testing::internal::CaptureStdout();
    EXPECT_THROW(calibrator.calibrate(*gesture), RuntimeError);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(log.back(), "release");
}

// Hides the display from the toolkit for the life of the object.
class NoDisplay {
public:
    NoDisplay() {
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
            if (const char* value = std::getenv(name)) saved_.emplace_back(name, value);
            unsetenv(name);
        }
    }
    ~NoDisplay() {
        for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
    }

private:
    std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(Calibration, OwnCameraAndViewAreReleased) {
    // A recording stands in for the webcam. With no display the view opens no window, so the
    // first window takes no sample; the beep before it went to the OS layer.
    test::VideoCamera camera(test::opencv_sample("Megamind.avi"));
    NoDisplay no_display;
    {
        HeadCalibrator calibrator(*module);
        testing::internal::CaptureStdout();
        EXPECT_THROW(calibrator.calibrate(*gesture), RuntimeError);
        testing::internal::GetCapturedStdout();
    }
    EXPECT_EQ(camera.released(), 1);
    EXPECT_EQ(recording->log(), std::vector<std::string>{"beep 2500 500"});
}

}  // namespace
}  // namespace zv
