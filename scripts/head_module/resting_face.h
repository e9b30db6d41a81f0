#pragma once
// What one person's mouth measures at rest, learned from the frames their face is seen in: how
// wide a mouth is against the jaw, and how far open, differs from one face to the next by as much
// as a smile widens it, so an expression is measured against the face's own rest. The rest is a
// low quantile of the last few hundred frames' measures (about ten seconds of a webcam): talk
// moves the mouth both ways about it, a smile or an opened mouth of a second or two leaves it
// where it was, and an expression held for most of that time becomes the face's rest.
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

namespace zv {

class RestingFace {
public:
    // The frames the rest is learned over.
    static constexpr size_t FRAMES = 300;
    // Frames seen before the rest is taken as known.
    static constexpr size_t LEARNED = 30;
    // Which quantile of them is the rest.
    static constexpr double QUANTILE = 0.3;

    // This rest with one more frame's measures.
    std::shared_ptr<const RestingFace> with(double mouth_width_ratio, double mar) const;

    // None before any frame.
    std::optional<double> mouth_width_ratio() const { return _width; }
    std::optional<double> mar() const { return _mar; }
    size_t frames() const { return _widths.size(); }

private:
    // Oldest first.
    std::vector<float> _widths, _mars;
    std::optional<double> _width, _mar;
};

using RestingFacePtr = std::shared_ptr<const RestingFace>;

}  // namespace zv
