/*
 * Runs the 3D nose front end and its network wrapper on a scripted runtime, so no real model is
 * loaded. The fixture installs the fake; a test then registers a script under a model path, builds
 * the wrapper or the front end for that path, feeds it frames and reads back what the runtime
 * counted. Where printed lines matter, they are captured and compared. Expected noses come from
 * running the same maps straight through the parser.
 */
#include "scripts/eye_module/pose3d/pose3d.h"

#include <cmath>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "scripts/core/errors.h"
#include "scripts/eye_module/pose3d/modules/parse_poses.h"
#include "scripts/tools/json_editors/json_editor.h"
#include "tests/support/error_parts.h"
#include "tests/support/fake_runtime.h"
#include "tests/support/pose_maps.h"

namespace zv {
namespace {

using pose3d_modules::InferenceEngineOpenVINO;
using testing::HasSubstr;

const std::string NET = "/nets/pose.xml";

class PoseNetwork : public ::testing::Test {
protected:
    // Gives the message of the Error thrown while the wrapper is built, or an empty string when it
    // builds. The ports are checked in the constructor, so no frame is needed to provoke a
    // refusal.
    std::string error_of(const test::FakeRuntime::Script& script) {
        fake->add(NET, script);
        testing::internal::CaptureStdout();  // the output names
        std::string error;
        try {
            InferenceEngineOpenVINO net(NET, "CPU");
        } catch (const Error& e) {
            error = e.what();
        }
        testing::internal::GetCapturedStdout();
        return error;
    }

    std::shared_ptr<test::FakeRuntime> fake = std::make_shared<test::FakeRuntime>();
    // Must stay below `fake`: members are initialised in declaration order, and this one is built
    // from that pointer.
    inference::ScopedRuntime scoped{fake};
};

TEST_F(PoseNetwork, PortsMustFitTheParsing) {
    const auto good = test::pose_network(test::people_maps(1));
    auto with_inputs = [&](inference::Ports inputs) {
        auto s = good;
        s.inputs = std::move(inputs);
        return s;
    };
    // An index past the last output appends instead of replacing: index 3 on the three outputs of
    // the good script adds a fourth.
    auto with_output = [&](size_t index, inference::Port port) {
        auto s = good;
        if (index < s.outputs.size())
            s.outputs[index] = std::move(port);
        else
            s.outputs.push_back(std::move(port));
        return s;
    };
    const std::string input_message = "Demo supports only topologies with the following input key: data";
    const std::string output_message =
        "Demo supports only topologies with the following output keys: features, heatmaps, pafs";
    // Extra outputs are tolerated, extra inputs are not. The three outputs must also share one
    // grid, so a pafs width of 41 beside 42 is refused, as is a shape that lacks the batch axis.
    const std::pair<test::FakeRuntime::Script, std::string> cases[] = {
        {good, ""},
        {with_output(3, {"extra", {1, 2}}), ""},
        {with_inputs({{"data", {1, 3, 256, 448}}, {"extra", {1, 3}}}), input_message},
        {with_inputs({{"image", {1, 3, 256, 448}}}), input_message},
        {with_output(2, {"paf", {1, 38, 32, 42}}), output_message},
        {with_output(0, {"features", {1, 40, 32, 42}}), "output \"features\" has 40 channels"},
        {with_output(1, {"heatmaps", {1, 18, 32, 42}}), "output \"heatmaps\" has 18 channels"},
        {with_output(2, {"pafs", {1, 38, 32, 41}}), "output \"pafs\" is not on the grid"},
        {with_output(2, {"pafs", {38, 32, 42}}), "output \"pafs\" has shape 38x32x42"},
    };
    for (const auto& [script, message] : cases) {
        const std::string error = error_of(script);
        if (message.empty())
            EXPECT_EQ(error, "");
        else
            EXPECT_THAT(error, HasSubstr(message));
    }
}

TEST_F(PoseNetwork, WeightsBesideTheDescription) {
    fake->add(NET, test::pose_network(test::people_maps(1)));
    testing::internal::CaptureStdout();
    InferenceEngineOpenVINO net(NET, "CPU");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "features, heatmaps, pafs\n");
    EXPECT_EQ(fake->counts(NET).weights, "/nets/pose.bin");
    EXPECT_EQ(fake->counts(NET).request_counts, std::vector<int>{1});

    // Only an extension of the last path component is replaced. The dot in "/a.b/net" belongs to
    // the directory, so ".bin" is appended there.
    const std::pair<std::string, std::string> paths[] = {{"models/net.small.xml", "models/net.small.bin"},
                                                         {"/a.b/net", "/a.b/net.bin"},
                                                         {"net.xml", "net.bin"}};
    for (const auto& [model, weights] : paths) EXPECT_EQ(inference::weights_path(model), weights);
}

TEST_F(PoseNetwork, RecompilesOnlyWhenTheSizeChanges) {
    fake->add(NET, test::pose_network(test::people_maps(1), 448));
    InferenceEngineOpenVINO net(NET, "CPU");
    // Building for the scripted width of 448 is the first compile. Width 336 forces a second, the
    // repeated 336 reuses it, and going back to 448 costs a third because only the current size is
    // kept.
    const std::pair<int, int> frames[] = {{336, 2}, {336, 2}, {448, 3}};
    for (const auto& [width, compiles] : frames) {
        cv::Mat image(256, width, CV_8UC3, cv::Scalar(10, 20, 250));
        const auto maps = net.infer(image);
        EXPECT_EQ(fake->counts(NET).compiles, compiles) << width;
        EXPECT_EQ(maps.features.dims, 3);  // no batch axis
        EXPECT_EQ(maps.heatmaps.size[0], 19);
        EXPECT_EQ(maps.pafs.type(), CV_32F);
    }
    // Channels first, values as they are.
    const cv::Mat data = fake->counts(NET).last_inputs.at("data");
    EXPECT_EQ(data.type(), CV_8U);
    EXPECT_EQ(test::shape_of(data), "1x3x256x448");
    // Indices are batch, channel, row, column: channel 0 holds 10 and channel 2 holds 250, so the
    // channel order of the image is kept and nothing is scaled.
    EXPECT_EQ(data.at<uchar>(std::vector<int>{0, 0, 5, 7}.data()), 10);
    EXPECT_EQ(data.at<uchar>(std::vector<int>{0, 2, 5, 7}.data()), 250);

    // Registering the path again restarts its counts. A frame that already has the declared width
    // adds no compile to the one made at construction.
    fake->add(NET, test::pose_network(test::people_maps(1), 336));
    InferenceEngineOpenVINO fitting(NET, "CPU");
    fitting.infer(cv::Mat(256, 336, CV_8UC3, cv::Scalar(0)));
    EXPECT_EQ(fake->counts(NET).compiles, 1);
}

TEST_F(PoseNetwork, TheBuildsOwnRuntimeRefuses) {
    // Overrides the fixture's fake for this scope; a null runtime stands for the one the build
    // itself provides.
    inference::ScopedRuntime own{nullptr};
    EXPECT_THAT(test::parts_of([] { onlyNose(); }), testing::ElementsAre(inference::NOT_AVAILABLE));
}

class Nose3d : public PoseNetwork {
protected:
    // The script has to be registered first, under the path the front end picks for itself,
    // because `onlyNose` loads the network at once. Only the end of the output is compared, since
    // the network prints its output names before it.
    std::unique_ptr<pose3d> front_end(const pose3d_modules::InferenceResults& maps) {
        fake->add(pose_args().model, test::pose_network(maps));
        testing::internal::CaptureStdout();
        auto made = onlyNose();
        EXPECT_THAT(testing::internal::GetCapturedStdout(), testing::EndsWith("pose3d initialized\ninitialized onlyNose\n"));
        return made;
    }
    std::vector<float> nose(pose3d& p, const cv::Mat& frame, std::string* out = nullptr) {
        testing::internal::CaptureStdout();
        auto result = p.nose3d(frame);
        const std::string printed = testing::internal::GetCapturedStdout();
        if (out) *out = printed;
        return result;
    }
    std::string input_shape() { return test::shape_of(fake->counts(pose_args().model).last_inputs.at("data")); }
};

TEST_F(Nose3d, ScalesToTheNetworkHeightAndCutsToTheStride) {
    // The width follows the scale to height 256 and is then cut to a multiple of 8: 640x480 gives
    // 341.3 and so 336, 1280x720 gives 455.1 and so 448, 300x256 gives 296. The focal length is
    // 0.8 of the unscaled frame width, e.g. 0.8 * 640 = 512.
    const struct {
        cv::Size frame;
        std::string input;
        float fx;
    } cases[] = {{{640, 480}, "1x3x256x336", 512}, {{1280, 720}, "1x3x256x448", 1024}, {{300, 256}, "1x3x256x296", 240}};
    for (const auto& c : cases) {
        auto p = front_end(test::people_maps(1));
        // -1 marks a focal length not set yet; the first usable frame replaces it.
        EXPECT_EQ(p->fx, -1);
        nose(*p, cv::Mat(c.frame, CV_8UC3, cv::Scalar(1, 2, 3)));
        EXPECT_EQ(input_shape(), c.input);
        EXPECT_EQ(p->fx, c.fx);
        // The focal length stays that of the first frame.
        nose(*p, cv::Mat(cv::Size(1280, 480), CV_8UC3, cv::Scalar(0)));
        EXPECT_EQ(p->fx, c.fx);
    }
    EXPECT_EQ(pose_args().model,
              get_data_path() + "/ml_models/eye/public/human-pose-estimation-3d-0001/human-pose-estimation-3d.xml");
}

TEST_F(Nose3d, TheFirstPersonsNoseReordered) {
    for (const int people : {1, 2}) {
        const auto maps = test::people_maps(people);
        auto p = front_end(maps);
        const auto result = nose(*p, cv::Mat(480, 640, CV_8UC3, cv::Scalar(0)));
        // These arguments repeat what the front end derives from a 640x480 frame: scale 256 / 480,
        // stride 8 and focal length 512. Another frame size would need other values here.
        const cv::Mat poses = pose3d_modules::parse_poses(maps, 256.0 / 480, 8, 512).first;
        ASSERT_EQ(poses.rows, people);
        const float* n = poses.ptr<float>(0) + 4;  // keypoint 1 of person 0
        // The result is (-z, x, -y) of the camera-space point. Each keypoint takes four floats,
        // hence the offset of 4 to keypoint 1.
        EXPECT_EQ(result, (std::vector<float>{-n[2], n[0], -n[1]}));
        EXPECT_GT(n[2], 0);
    }
}

TEST_F(Nose3d, NoFrameOrNobody) {
    auto nobody = front_end(test::empty_pose_maps({42, 32}));
    std::string printed;
    EXPECT_TRUE(nose(*nobody, cv::Mat(), &printed).empty());
    EXPECT_EQ(printed, "[warning] no frame input in nose 3d\n");
    // A missing frame returns before any state changes, so the next real frame still sets the
    // focal length.
    EXPECT_EQ(nobody->fx, -1);
    EXPECT_EQ(fake->counts(pose_args().model).requests, 0);

    EXPECT_TRUE(nose(*nobody, cv::Mat(480, 640, CV_8UC3), &printed).empty());
    EXPECT_EQ(printed, "[info] pose 3d process finished, no human detected\n");
    EXPECT_EQ(nobody->fx, 512);  // set before inference

    // A person whose features are not numbers has no place in space.
    auto broken_maps = test::people_maps(1);
    // Fills the whole array with NaN. The heatmaps still show a person, so the 2D search succeeds
    // and the person is dropped only when the position in space is computed.
    broken_maps.features = NAN;
    auto broken = front_end(broken_maps);
    EXPECT_TRUE(nose(*broken, cv::Mat(480, 640, CV_8UC3), &printed).empty());
    EXPECT_EQ(printed, "[info] pose 3d process finished, no human detected\n");
}

TEST_F(Nose3d, AFrameTooNarrowFailsBeforeInference) {
    auto p = front_end(test::people_maps(1));
    try {
        // Scaled by 256 / 480, ten columns become 5.3, which is less than one stride of 8 and
        // leaves no column for the network.
        p->nose3d(cv::Mat(480, 10, CV_8UC3));
        ADD_FAILURE() << "no error";
    } catch (const ValueError& e) {
        // The size is a part of its own, separate from the fixed text around it; `error_text`
        // joins the parts and puts the type name in front.
        EXPECT_THAT(e.parts(), testing::ElementsAre("frame of ", "10x480", " is too narrow for the 3D pose network"));
        EXPECT_EQ(error_text(e), "ValueError: frame of 10x480 is too narrow for the 3D pose network");
    }
    EXPECT_EQ(fake->counts(pose_args().model).requests, 0);
    // The width check comes before the focal length is set, so a refused frame leaves no trace.
    EXPECT_EQ(p->fx, -1);
}

}  // namespace
}  // namespace zv
