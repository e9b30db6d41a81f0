#pragma once
// dlib's shape predictor (a cascade of regression-tree forests), read from dlib's file into flat
// arrays: dlib keeps every leaf as a vector of its own, so a frame chases three pointers per tree
// through some 70 MB. Here each cascade's leaves lie in one block, a cascade's trees are walked
// before any leaf is read, and the leaves are then added in dlib's order, so the points are
// dlib's to the bit.
#include <cstdint>
#include <string>
#include <vector>

#include <dlib/geometry/rectangle.h>
#include <dlib/geometry/vector.h>
#include <dlib/image_processing/full_object_detection.h>
#include <dlib/matrix.h>
#include <opencv2/core.hpp>

namespace zv {

class ShapePredictor {
public:
    // Reads a file dlib's shape_predictor serialises; RuntimeError with dlib's message for a
    // file that is missing or not one.
    explicit ShapePredictor(const std::string& path);

    // The shape of the object in `box` of an 8-bit one-channel image, as dlib's predictor gives it.
    dlib::full_object_detection operator()(const cv::Mat& gray, const dlib::rectangle& box) const;

    unsigned long num_parts() const { return initial_shape_.size() / 2; }

private:
    struct Split {
        std::uint32_t idx1, idx2;
        float thresh;
    };
    // Memory for the leaves, in huge pages where the system gives them on request: a frame
    // reads leaves all over the block, and with small pages nearly every one costs a page walk.
    template <class T>
    struct HugePages {
        using value_type = T;
        HugePages() = default;
        template <class U>
        HugePages(const HugePages<U>&) {}
        T* allocate(std::size_t n);
        void deallocate(T* p, std::size_t n);
        template <class U>
        bool operator==(const HugePages<U>&) const { return true; }
    };
    struct Cascade {
        std::vector<Split> splits;  // splits_per_tree_ per tree
        std::size_t leaves = 0;     // where the cascade's first leaf starts in leaves_
        std::size_t trees = 0;
        std::vector<unsigned long> anchor_idx;
        std::vector<dlib::vector<float, 2>> deltas;
    };

    dlib::matrix<float, 0, 1> initial_shape_;
    std::vector<Cascade> cascades_;
    std::size_t splits_per_tree_ = 0;
    // Every tree's leaves (splits_per_tree_ + 1 shapes), tree after tree, cascade after cascade.
    std::vector<float, HugePages<float>> leaves_;
};

}  // namespace zv
