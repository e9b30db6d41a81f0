#include "scripts/head_module/resting_face.h"

#include <algorithm>
#include <cmath>

namespace zv {

namespace {

std::optional<double> quantile(std::vector<float> values) {
    if (values.empty()) return std::nullopt;
    const auto at = values.begin() + static_cast<long>(RestingFace::QUANTILE * static_cast<double>(values.size() - 1));
    std::nth_element(values.begin(), at, values.end());
    return *at;
}

void add(std::vector<float>& values, double value) {
    if (values.size() == RestingFace::FRAMES) values.erase(values.begin());
    values.push_back(static_cast<float>(value));
}

}  // namespace

std::shared_ptr<const RestingFace> RestingFace::with(double mouth_width_ratio, double mar) const {
    auto next = std::make_shared<RestingFace>(*this);
    // A measure no face has (a degenerate shape) says nothing of the rest.
    if (std::isfinite(mouth_width_ratio) && std::isfinite(mar)) {
        add(next->_widths, mouth_width_ratio);
        add(next->_mars, mar);
        next->_width = quantile(next->_widths);
        next->_mar = quantile(next->_mars);
    }
    return next;
}

}  // namespace zv
