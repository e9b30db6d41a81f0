#pragma once
// Smooths the pose classifier's vote counts over its last ten results, the newest weighing
// most: each step back in time multiplies a result's weight by 0.7.
#include <deque>
#include <map>
#include <string>

#include "scripts/body_module/classification/pose_classification.h"

namespace zv {

using SmoothedClassification = std::map<std::string, double>;

class EMASmoothing {
public:
    const size_t window_size = 10;
    const double alpha = 0.3;
    // The kept results, newest first.
    std::deque<ClassificationResult> window_data;

    // Keeps `data` and returns every class of the window with its weighted average; a class
    // missing from a result counts as 0 there.
    SmoothedClassification operator()(ClassificationResult data);
};

}  // namespace zv
