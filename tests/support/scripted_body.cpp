/*
 * Feeds the body module landmarks chosen by a test. The constructor swaps the classifier and
 * smoother that BodyPosition shares, and builds a kind whose detector asks a ScriptedPose for each
 * frame; the destructor swaps them back. Because show() sets one pointer for the whole process, it
 * also reaches detectors built earlier.
 */
#include "tests/support/scripted_body.h"

#include <gtest/gtest.h>

#include "scripts/body_module/body_module.h"

namespace zv::test {

namespace {

// Points at the caller's own vector, which must stay alive while it is shown.
const std::vector<PoseLandmark>* g_current = nullptr;

struct ScriptedPose : BodyPoseSource {
    std::optional<std::vector<PoseLandmark>> process(const cv::Mat&) override {
        if (!g_current) return std::nullopt;
        return *g_current;
    }
};

}  // namespace

ScriptedBody::ScriptedBody()
    : previous_classifier_(BodyPosition::pose_classification),
      previous_smoother_(BodyPosition::filtered_pose_classification) {
    data.copy_shipped_files();
    data.link_models("body");
    BodyPosition::load_class_config();
    // Built during the first construction, after the data and models are in place; capturing
    // standard output keeps its messages out of the test log.
    static const std::shared_ptr<PoseClassification> classifier = [] {
        testing::internal::CaptureStdout();
        auto built = std::make_shared<PoseClassification>();
        testing::internal::GetCapturedStdout();
        return built;
    }();
    BodyPosition::pose_classification = classifier;
    BodyPosition::filtered_pose_classification = std::make_shared<EMASmoothing>();
    kind = BodyModule::kind();
    kind.do_pre_initialization = nullptr;
    kind.module_class = nullptr;
    kind.landmark_detector_class = []() -> std::unique_ptr<LandmarkDetector> {
        return std::make_unique<BodyLandmarkDetector>(std::make_unique<ScriptedPose>());
    };
}

ScriptedBody::~ScriptedBody() {
    g_current = nullptr;
    BodyPosition::pose_classification = previous_classifier_;
    BodyPosition::filtered_pose_classification = previous_smoother_;
}

void ScriptedBody::show(const std::vector<PoseLandmark>* landmarks) { g_current = landmarks; }

}  // namespace zv::test
