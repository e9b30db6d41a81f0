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

void add(std::vector<float>& values, double value, size_t most) {
    if (values.size() == most) values.erase(values.begin());
    values.push_back(static_cast<float>(value));
}

}  // namespace

bool RestingFace::mouth_still() const {
    return _recent.size() == STILL_FRAMES && (_moved.empty() || _moved.back() != _frame) &&
           _moved.size() <= ONSET_FRAMES;
}

std::shared_ptr<const RestingFace> RestingFace::with(double mouth_width_ratio, double mar, bool clear,
                                                     bool wide) const {
    auto next = std::make_shared<RestingFace>(*this);
    RestingFace& n = *next;
    ++n._frame;
    while (!n._moved.empty() && n._frame - n._moved.front() >= CALM_FRAMES) n._moved.erase(n._moved.begin());
    if (!clear || !std::isfinite(mouth_width_ratio) || !std::isfinite(mar)) {
        n._recent.clear();
        n._wide = n._wide_calm = false;
        return next;
    }
    add(n._recent, mar, STILL_FRAMES);
    // Over the means of two frames running: a detector's jitter half cancels, the mouth's
    // movement does not.
    double low = INFINITY, high = -INFINITY;
    for (size_t k = 1; k < n._recent.size(); ++k) {
        const double two = (n._recent[k] + n._recent[k - 1]) / 2.0;
        low = std::min(low, two);
        high = std::max(high, two);
    }
    const bool moving = high - low > STILL_MAR;
    if (moving) n._moved.push_back(n._frame);
    // Calm as it widened, and not moving since but as the smile came.
    if (wide && !n._wide) {
        n._wide_calm = n._moved.size() <= ONSET_FRAMES;
        n._wide_at = n._frame;
    } else if (moving && n._frame - n._wide_at > ONSET_FRAMES) {
        n._wide_calm = false;
    }
    n._wide = wide;
    // Learned only from a mouth that has not moved for a while: between the words of talk it
    // is still for a moment, and still narrowed.
    if (mar <= CLOSED_MAR && n.mouth_still() && n._moved.empty()) {
        add(n._widths, mouth_width_ratio, FRAMES);
        add(n._mars, mar, FRAMES);
        n._width = quantile(n._widths);
        n._mar = quantile(n._mars);
    }
    return next;
}

}  // namespace zv
