#pragma once
// The five networks of the eye module on the fake runtime, answering from a scene the test can
// change between frames: face rows, head angles, landmark points, gaze vector and 3D pose maps.
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "scripts/eye_module/pose3d/modules/inference_engine_openvino.h"
#include "tests/support/fake_runtime.h"
#include "tests/support/pose_maps.h"

namespace zv::test {

// 35 points as fractions of the face crop: points 0 and 1 are the corners of one eye, 2 and 3
// those of the other.
std::vector<float> default_landmarks();

struct EyeScene {
    // Detection rows (image id, label, confidence, left, top, right, bottom as fractions); the
    // network answers 200 rows, zeros after these.
    std::vector<std::array<float, 7>> faces = {{0, 1, 0.9f, 0.3f, 0.2f, 0.6f, 0.8f}};
    std::array<float, 3> angles = {10, -5, 2};
    std::vector<float> landmarks = default_landmarks();
    std::array<float, 3> gaze = {0.1f, -0.17f, 0.5f};
    // The 3D pose maps (42 x 32 grid); `nobody()` clears them.
    pose3d_modules::InferenceResults pose = people_maps(1);
    void nobody();
};

// The description paths the eye module loads.
struct EyeNetworkPaths {
    std::string face, head, landmarks, gaze, pose;
};
EyeNetworkPaths eye_network_paths();

// Scripts all five networks to answer from `scene` as it is when a request runs.
void script_eye_networks(FakeRuntime& fake, std::shared_ptr<const EyeScene> scene);

}  // namespace zv::test
