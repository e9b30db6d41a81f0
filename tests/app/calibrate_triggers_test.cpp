#include "calibrate_triggers.h"

#include <gtest/gtest.h>

#include <functional>

#include "scripts/core/errors.h"
#include "scripts/tools/config.h"
#include "scripts/tools/json_editors/json_text.h"
#include "scripts/tools/json_editors/json_editor.h"
#include "tests/support/data_folder.h"

using zv::Value;

namespace {

// A grey picture from a fake webcam; `fail_after` reads succeed first.
class GreyCamera : public zv::FrameSource {
public:
    explicit GreyCamera(int fail_after = -1) : fail_after_(fail_after) {}
    bool read(cv::Mat& image) override {
        if (fail_after_ >= 0 && reads_++ >= fail_after_) return false;
        image = cv::Mat(480, 640, CV_8UC3, cv::Scalar(100, 100, 100));
        return true;
    }
    void set(int, double) override {}
    void release() override { released = true; }
    bool released = false;

private:
    int fail_after_;
    int reads_ = 0;
};

// Answers each detection from a script given the number of the call (0 based); records the
// pictures it was shown.
using PoseScript = std::function<std::optional<std::vector<cv::Point2d>>(int call)>;

class ScriptedPose : public zv::CalibrationPoseDetector {
public:
    ScriptedPose(PoseScript script, std::vector<cv::Mat>* seen) : script_(std::move(script)), seen_(seen) {}
    std::optional<std::vector<cv::Point2d>> detect(const cv::Mat& rgb) override {
        seen_->push_back(rgb.clone());
        return script_(calls_++);
    }

private:
    PoseScript script_;
    std::vector<cv::Mat>* seen_;
    int calls_ = 0;
};

// A body with the nose and the user's left wrist (pose point 16) where given.
std::vector<cv::Point2d> body(cv::Point2d nose, cv::Point2d left_wrist = {0.5, 0.5}) {
    std::vector<cv::Point2d> points(33, cv::Point2d(0.5, 0.5));
    points[0] = nose;
    points[16] = left_wrist;
    return points;
}

struct Fakes {
    std::vector<cv::Mat> seen;  // detector inputs (RGB)
    std::vector<std::pair<std::string, cv::Mat>> shown;
    GreyCamera* camera = nullptr;
    bool windows_closed = false;
};

// Builds a calibration on fakes; the clock moves only by the waits.
std::unique_ptr<zv::ExtremityTriggerCalibration> make(Fakes& run, PoseScript script, int camera_fail_after = -1) {
    auto clock = std::make_shared<double>(1000.0);
    zv::ExtremityTriggerCalibration::Devices d;
    auto camera = std::make_unique<GreyCamera>(camera_fail_after);
    run.camera = camera.get();
    d.camera = std::move(camera);
    d.pose = std::make_unique<ScriptedPose>(std::move(script), &run.seen);
    d.show = [&run](const std::string& w, const cv::Mat& m) { run.shown.emplace_back(w, m.clone()); };
    d.wait_key = [clock](int ms) { *clock += ms / 1000.0; };
    d.now = [clock] { return *clock; };
    d.close_windows = [&run] { run.windows_closed = true; };
    return std::make_unique<zv::ExtremityTriggerCalibration>(std::move(d));
}

Value saved_point(const zv::test::TempDataFolder& folder, const std::string& trigger) {
    return zv::json_loads(folder.read("config.json"))["body_gestures"]["extremity_triggers"][trigger]["coordinates"];
}

class Calibration : public ::testing::Test {
protected:
    void SetUp() override { folder.copy_shipped("config.json"); }
    zv::test::TempDataFolder folder;
};

}  // namespace

TEST_F(Calibration, MeasuresLimbAndHeadAndSavesThem) {
    Fakes run;
    // Calls: 0 get-ready capture, 1 resting capture (nose at rest), 2 left-wrist capture, then the
    // head stage's countdown frames, then its capture.
    int head_calls = 0;
    auto script = [&](int call) -> std::optional<std::vector<cv::Point2d>> {
        if (call <= 1) return body({0.5, 0.25});
        if (call == 2) return body({0.5, 0.25}, {0.8015, 0.4999});
        ++head_calls;
        if (head_calls == 3) return std::nullopt;               // a frame without a body is skipped
        if (head_calls == 5) return body({0.5, 0.05});           // the farthest the nose went
        return body({0.5 + 0.001 * head_calls, 0.24});
    };
    auto calibration = make(run, script);
    calibration->set_selected_triggers({"left_walking", "up_walking", "left_walking"});
    EXPECT_EQ(calibration->extremity_trigger_names(), (std::vector<std::string>{"left_walking", "up_walking"}));
    testing::internal::CaptureStdout();
    calibration->calibrate();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "");

    // Truncated toward zero: 512.96 -> 512, 239.95 -> 239; the head's farthest point (320, 24).
    std::vector<std::pair<std::string, cv::Point>> expected{{"left_walking", {512, 239}}, {"up_walking", {320, 24}}};
    EXPECT_EQ(calibration->coordinates_dict(), expected);
    EXPECT_EQ(saved_point(folder, "left_walking"), Value::list({512, 239}));
    EXPECT_EQ(saved_point(folder, "up_walking"), Value::list({320, 24}));
    EXPECT_EQ(zv::Config().get_data("body_gestures/extremity_triggers/up_walking/coordinates"), Value::list({320, 24}));

    // The head stage's detector saw the clean picture, never the red circle of the wrist point.
    ASSERT_GT(run.seen.size(), 5u);
    for (size_t i = 3; i < run.seen.size(); ++i)
        EXPECT_EQ(run.seen[i].at<cv::Vec3b>(239, 512), cv::Vec3b(100, 100, 100)) << i;
    // ...while the window showed it on every later frame.
    const cv::Mat& last_countdown = run.shown[run.shown.size() - 3].second;
    EXPECT_EQ(last_countdown.at<cv::Vec3b>(239, 512), cv::Vec3b(0, 0, 255));
    for (const auto& [window, image] : run.shown) EXPECT_EQ(window, "Extremity Trigger Calibration.");
    EXPECT_TRUE(run.camera->released);
    EXPECT_TRUE(run.windows_closed);
    // The closing screen is single-channel.
    EXPECT_EQ(run.shown.back().second.type(), CV_8UC1);
}

TEST_F(Calibration, CountdownShowsEachValueForAboutASecond) {
    Fakes run;
    auto calibration = make(run, [](int) { return body({0.5, 0.25}); });
    calibration->set_selected_triggers({});
    calibration->calibrate();
    // Get ready and resting: 3, 2, 1, 0 at 8 frames a second in the first stage; the second stage
    // starts more than a second after the last tick, so its 3 shows for one frame only.
    size_t countdown_frames = run.shown.size() - 3;  // two capture frames and the closing screen
    EXPECT_EQ(countdown_frames, 32u + 1u + 24u);
    EXPECT_EQ(run.seen.size(), 2u);
}

TEST_F(Calibration, EarlyEndsKeepWhatWasMeasured) {
    struct Case {
        const char* what;
        PoseScript script;
        int camera_fail_after;
        size_t stored;
        const char* console;
    } cases[] = {
        {"no body at the get-ready capture", [](int) { return std::nullopt; }, -1, 0, ""},
        {"no body at the second trigger",
         [](int call) -> std::optional<std::vector<cv::Point2d>> {
             if (call < 3) return body({0.5, 0.25}, {0.25, 0.5});
             return std::nullopt;
         },
         -1, 1, ""},
        {"camera fails in the first countdown", [](int) { return body({0.5, 0.25}); }, 3, 0,
         "Cannot grab frame, camera may not be functioning.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fakes run;
        auto calibration = make(run, c.script, c.camera_fail_after);
        calibration->set_selected_triggers({"left_walking", "left_button"});
        testing::internal::CaptureStdout();
        calibration->calibrate();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.console);
        EXPECT_EQ(calibration->coordinates_dict().size(), c.stored);
        EXPECT_TRUE(run.camera->released);
        EXPECT_TRUE(run.windows_closed);
    }
}

TEST_F(Calibration, FailedSaveIsReportedNotShownAsDone) {
    Value config = zv::json_loads(folder.read("config.json"));
    config["body_gestures"]["extremity_triggers"]["left_walking"].as_dict().erase(Value("coordinates"));
    folder.write("config.json", zv::json_dumps(config));
    std::string before = folder.read("config.json");

    Fakes run;
    auto calibration = make(run, [](int) { return body({0.5, 0.25}); });
    calibration->set_selected_triggers({"left_walking"});
    testing::internal::CaptureStdout();
    calibration->calibrate();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "The calibrated trigger coordinates were not saved: JSON path does not exist\n");
    EXPECT_EQ(folder.read("config.json"), before);
    // The closing screen differs from the one of a saved calibration.
    Fakes saved_run;
    folder.copy_shipped("config.json");
    zv::set_data_folder(folder.path().string());  // read config.json afresh
    auto saved = make(saved_run, [](int) { return body({0.5, 0.25}); });
    saved->set_selected_triggers({"left_walking"});
    saved->calibrate();
    cv::Mat diff;
    cv::absdiff(run.shown.back().second, saved_run.shown.back().second, diff);
    EXPECT_GT(cv::countNonZero(diff), 0);
}

TEST_F(Calibration, UnknownTriggerOrLandmarkIsRefused) {
    Fakes run;
    auto calibration = make(run, [](int) { return std::nullopt; });
    EXPECT_THROW(calibration->set_selected_triggers({"no_such_trigger"}), zv::KeyError);
    zv::Config().get_editor().update("body_gestures/extremity_triggers/left_walking/landmark", "elbow");
    EXPECT_THROW(calibration->set_selected_triggers({"left_walking"}), zv::KeyError);
}
