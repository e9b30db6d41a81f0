/*
 * Reduces a camera frame to the nose position of one person. The frame is scaled to the network's
 * height, trimmed to whole strides and inferred, and the parsed 3D poses yield three reordered
 * numbers. A negative focal length is replaced once, on the first usable frame, and then serves
 * later frames whatever their width.
 */
#include "scripts/eye_module/pose3d/pose3d.h"

#include <filesystem>
#include <iostream>

#include <opencv2/imgproc.hpp>

#include "scripts/core/errors.h"
#include "scripts/eye_module/pose3d/modules/parse_poses.h"
#include "scripts/tools/json_editors/json_editor.h"

namespace zv {

pose_args::pose_args()
    : model((std::filesystem::path(get_data_path()) / "ml_models" / "eye" / "public" / "human-pose-estimation-3d-0001" /
             "human-pose-estimation-3d.xml")
                .string()) {}

pose3d::pose3d(const pose_args& args) : net(args.model, args.device), base_height(args.height_size), fx(args.fx) {
    std::cout << "pose3d initialized" << std::endl;
}

std::vector<float> pose3d::nose3d(const cv::Mat& frame) {
    if (frame.empty()) {
        std::cout << "[warning] no frame input in nose 3d" << std::endl;
        return {};
    }
    const double input_scale = static_cast<double>(base_height) / frame.rows;
    // OpenCV's own rounding of the scaled width; the rightmost columns short of a stride go.
    const int scaled_width = cv::saturate_cast<int>(frame.cols * input_scale);
    // A 640 x 480 frame at height 256 scales to 341 columns; 341 % 8 is 5, so 336 remain.
    const int width = scaled_width - scaled_width % stride;
    if (width <= 0)
        throw ValueError({"frame of ", std::to_string(frame.cols) + "x" + std::to_string(frame.rows),
                          " is too narrow for the 3D pose network"});
    cv::resize(frame, _scaled, cv::Size(), input_scale, input_scale);
    // Uses the unscaled width: 640 columns give 512.
    if (fx < 0) fx = static_cast<float>(0.8 * frame.cols);

    // colRange is a view into _scaled, so its rows are not contiguous in memory when columns were
    // trimmed.
    const auto results = net.infer(_scaled.colRange(0, width));
    const auto [poses_3d, poses_2d] = pose3d_modules::parse_poses(results, input_scale, stride, fx, false);
    if (poses_3d.empty()) {
        std::cout << "[info] pose 3d process finished, no human detected" << std::endl;
        return {};
    }
    // Keypoint 1 of the first person is the nose.
    const float* nose = poses_3d.ptr<float>(0) + 4;
    // Reorders and flips signs: a nose at (10, -5, 60) is returned as (-60, 10, 5).
    return {-nose[2], nose[0], -nose[1]};
}

std::unique_ptr<pose3d> onlyNose() {
    auto front_end = std::make_unique<pose3d>(pose_args());
    std::cout << "initialized onlyNose" << std::endl;
    return front_end;
}

}  // namespace zv
