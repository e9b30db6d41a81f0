/*
 * Scripts fake networks for the eye module so that its pipeline can run without real models. A
 * test fills a scene, hands it over as a shared pointer and may change it later, because the
 * responders hold that pointer and read the scene when a request runs. Port names and shapes are
 * fixed when the networks are added; only the values follow the scene. The paths come from the
 * module's own argument defaults, so the scripted keys match what those defaults name.
 */
#include "tests/support/eye_networks.h"

#include "scripts/eye_module/gaze_main.h"
#include "scripts/eye_module/pose3d/pose3d.h"

namespace zv::test {

using inference::Tensors;

std::vector<float> default_landmarks() {
    // The 70 values are 35 x, y pairs: the corners fill the first four at height 0.35, and the
    // other 31 stay at the centre, 0.5, 0.5.
    std::vector<float> points(70, 0.5f);
    const float corners[8] = {0.2f, 0.35f, 0.4f, 0.35f, 0.6f, 0.35f, 0.8f, 0.35f};
    std::copy(std::begin(corners), std::end(corners), points.begin());
    return points;
}

void EyeScene::nobody() {
    // Assigning a number to a cv::Mat sets its elements and keeps its shape, so the maps stay the
    // same size.
    pose.features = 0;
    pose.heatmaps = 0;
    pose.pafs = 0;
}

EyeNetworkPaths eye_network_paths() {
    const eye::GazeArgs args;
    return {args.mode_face_detection, args.model_head_position, args.model_landmark_regressor, args.model_gaze,
            pose_args().model};
}

void script_eye_networks(FakeRuntime& fake, std::shared_ptr<const EyeScene> scene) {
    const EyeNetworkPaths paths = eye_network_paths();
    const inference::Shape image = {1, 3, 60, 60};

    FakeRuntime::Script face{{{"data", {1, 3, 300, 300}}}, {{"detection_out", {1, 1, 200, 7}}}, nullptr};
    face.respond = [scene](const Tensors&) {
        std::vector<float> rows;
        // Rows are laid end to end and tensor() fits them to 1400 values: one face gives 7 values
        // and 1393 zeros, and rows past the 200th are cut off.
        for (const auto& row : scene->faces) rows.insert(rows.end(), row.begin(), row.end());
        return Tensors{{"detection_out", tensor({1, 1, 200, 7}, rows)}};
    };
    fake.add(paths.face, face);

    FakeRuntime::Script head{{{"data", image}},
                             {{"angle_y_fc", {1, 1}}, {"angle_p_fc", {1, 1}}, {"angle_r_fc", {1, 1}}},
                             [scene](const Tensors&) {
                                 return Tensors{{"angle_y_fc", tensor({1, 1}, {scene->angles[0]})},
                                                {"angle_p_fc", tensor({1, 1}, {scene->angles[1]})},
                                                {"angle_r_fc", tensor({1, 1}, {scene->angles[2]})}};
                             }};
    fake.add(paths.head, head);

    FakeRuntime::Script landmarks{{{"0", image}}, {{"95", {1, 70}}}, [scene](const Tensors&) {
                                      return Tensors{{"95", tensor({1, 70}, scene->landmarks)}};
                                  }};
    fake.add(paths.landmarks, landmarks);

    FakeRuntime::Script gaze{
        {{"left_eye_image", image}, {"right_eye_image", image}, {"head_pose_angles", {1, 3}}},
        {{"gaze_vector", {1, 3}}},
        [scene](const Tensors&) {
            return Tensors{{"gaze_vector", tensor({1, 3}, {scene->gaze[0], scene->gaze[1], scene->gaze[2]})}};
        }};
    fake.add(paths.gaze, gaze);

    FakeRuntime::Script pose = pose_network(scene->pose);
    pose.respond = [scene](const Tensors&) {
        return Tensors{{"features", batch_of_one(scene->pose.features)},
                       {"heatmaps", batch_of_one(scene->pose.heatmaps)},
                       {"pafs", batch_of_one(scene->pose.pafs)}};
    };
    fake.add(paths.pose, pose);
}

}  // namespace zv::test
