#include "scripts/body_module/classification/classification_smoothing.h"

#include <set>

namespace zv {

SmoothedClassification EMASmoothing::operator()(ClassificationResult data) {
    window_data.push_front(std::move(data));
    while (window_data.size() > window_size) window_data.pop_back();

    std::set<std::string> keys;
    for (const ClassificationResult& result : window_data)
        for (const auto& [key, value] : result) keys.insert(key);

    SmoothedClassification smoothed_data;
    for (const std::string& key : keys) {
        // Summed newest to oldest, the weight multiplied step by step: scores equal to a
        // threshold compare as they always have.
        double factor = 1.0, top_sum = 0.0, bottom_sum = 0.0;
        for (const ClassificationResult& result : window_data) {
            auto found = result.find(key);
            const double value = found == result.end() ? 0.0 : static_cast<double>(found->second);
            top_sum += factor * value;
            bottom_sum += factor;
            factor *= (1.0 - alpha);
        }
        smoothed_data[key] = top_sum / bottom_sum;
    }
    return smoothed_data;
}

}  // namespace zv
