#pragma once
// Nearest-neighbour classification of a body pose against recorded pose samples: each pose is
// embedded as 21 joint-to-joint vectors (torso, legs, upper arms and forearms), free of position
// and size, and the 10 nearest samples of the current body mode vote for their classes.
#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "scripts/core/name_set.h"

namespace zv {

// One row per landmark (x, y, z), in the pose tracker's order; rows after the 33 pose points
// are allowed.
using LandmarkArray = std::vector<cv::Vec3f>;
using PoseEmbedding = std::array<cv::Vec3f, 21>;

class FullBodyPoseEmbedder {
public:
    FullBodyPoseEmbedder() = default;

    // Nothing when the pose has no size (every point at one place, or coordinates that are
    // not finite): such a pose cannot be compared.
    std::optional<PoseEmbedding> operator()(const LandmarkArray& landmarks) const;

    // Centred on the hips, the depth in pixels of a 640-wide picture, divided by the pose size,
    // times 100; nothing when the pose size is zero or not finite.
    std::optional<LandmarkArray> _normalisation(const LandmarkArray& landmarks) const;
    // The larger of the torso times `torso_size_factor` and the farthest point from the hips,
    // in x and y.
    float _get_pose_size(const LandmarkArray& landmarks, float torso_size_factor) const;
    PoseEmbedding _convert_to_vector(const LandmarkArray& landmarks) const;

private:
    const float _torso_size_factor = 2.5f;
};

struct PoseSample {
    std::string name;
    LandmarkArray landmarks;  // 33 rows
    std::string class_name;
    PoseEmbedding embedding;
};

// Class name -> votes among the nearest samples.
using ClassificationResult = std::map<std::string, int>;

class PoseClassification {
public:
    static constexpr int TOP_N = 10;

    // Loads the samples of "no_equipment" then "equipment" from data/ml_models/body/<mode>/;
    // with `used_exercises`, only the files whose base names it holds.
    explicit PoseClassification(const std::optional<NameSet>& used_exercises = std::nullopt);

    // The sample files of one body mode, in name order: every "<class>.csv" and
    // "<class>_calibrated.csv", one sample a row. A missing folder or a row that is not a
    // name and 99 numbers fails, naming the file, the row and the fault.
    static std::vector<PoseSample> load_samples(const std::string& exercise_mode,
                                                const FullBodyPoseEmbedder& pose_embedder,
                                                const std::optional<NameSet>& used_exercises = std::nullopt);

    // Counts the classes of the 10 samples of the body mode nearest to the pose: the equipment
    // samples or the others. With `used_primitives`, "idle" is added to it and only the samples
    // of its classes take part. Nothing when the pose cannot be embedded.
    std::optional<ClassificationResult> operator()(const LandmarkArray& pose_landmarks,
                                                   NameSet* used_primitives = nullptr, bool equipment = false) const;

    const std::vector<PoseSample>& no_equipment_samples() const { return _no_equipment_pose_samples; }
    const std::vector<PoseSample>& equipment_samples() const { return _equipment_pose_samples; }
    // Every class of both modes.
    NameSet class_names() const;

private:
    FullBodyPoseEmbedder _pose_embedder;
    std::vector<PoseSample> _no_equipment_pose_samples;
    std::vector<PoseSample> _equipment_pose_samples;
};

}  // namespace zv
