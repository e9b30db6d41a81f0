/*
 * Loads a dlib landmark model into flat arrays and runs it on a face box. The constructor reads
 * the forests tree by tree, then the feature pixels, and checks every index between them, because
 * the call operator indexes without checks. Each cascade samples pixels around the current shape,
 * picks one leaf per tree and adds those leaves to the shape, which the next cascade starts from.
 * The model is not changed by a call; the working shape, pixels and chosen leaves are local to it.
 */
#include "scripts/head_module/shape_predictor.h"

#include <sys/mman.h>

#include <cstdlib>
#include <fstream>
#include <new>

#include <dlib/image_processing/shape_predictor.h>
#include <dlib/opencv/cv_image.h>
#include <dlib/serialize.h>
#include <dlib/simd.h>

#include "scripts/core/errors.h"

namespace zv {

namespace {

bool power_of_two(std::size_t n) { return n > 0 && (n & (n - 1)) == 0; }

constexpr std::size_t kHugePage = 2 << 20;

}  // namespace

template <class T>
T* ShapePredictor::HugePages<T>::allocate(std::size_t n) {
    void* p = nullptr;
    // Aligned to a huge page, since only whole aligned ones can back the block.
    if (posix_memalign(&p, kHugePage, n * sizeof(T)) != 0) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    // The length is rounded down to whole 2 MiB pages: of a 5 MiB block the first 4 MiB are
    // advised. It is only a hint, so its result is ignored and a refusal leaves ordinary pages.
    madvise(p, n * sizeof(T) / kHugePage * kHugePage, MADV_HUGEPAGE);
#endif
    return static_cast<T*>(p);
}

template <class T>
void ShapePredictor::HugePages<T>::deallocate(T* p, std::size_t) {
    std::free(p);
}

// The member bodies live in this source file, while other units that destroy a predictor need them
// at link time.
template struct ShapePredictor::HugePages<float>;

ShapePredictor::ShapePredictor(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw RuntimeError("Unable to open " + path + " for reading.");
    auto malformed = [&](const std::string& what) {
        return RuntimeError("The shape predictor file " + path + " is malformed: " + what);
    };
    std::vector<std::vector<unsigned long>> anchor_idx;
    std::vector<std::vector<dlib::vector<float, 2>>> deltas;
    try {
        // dlib's layout: version, initial shape, the forests, the feature pixels' anchors and
        // offsets. The forests are read one tree at a time, so that loading never holds dlib's
        // form of them as well.
        int version = 0;
        dlib::deserialize(version, in);
        if (version != 1)
            throw dlib::serialization_error("Unexpected version found while deserializing dlib::shape_predictor.");
        dlib::deserialize(initial_shape_, in);
        unsigned long count = 0;
        dlib::deserialize(count, in);
        if (initial_shape_.size() == 0 || initial_shape_.size() % 2 != 0) throw malformed("the shape has no points");
        const auto dims = static_cast<std::size_t>(initial_shape_.size());
        cascades_.resize(count);
        dlib::impl::regression_tree tree;
        for (Cascade& cascade : cascades_) {
            unsigned long trees = 0;
            dlib::deserialize(trees, in);
            cascade.trees = trees;
            // An offset in floats rather than a pointer, so it stays valid if leaves_ grows and
            // moves.
            cascade.leaves = leaves_.size();
            for (unsigned long t = 0; t < trees; ++t) {
                deserialize(tree, in);  // a friend of the tree, found by its type
                // The first tree read sets the size that the trees of all cascades must share, for
                // example 15 splits and 16 leaves. The walk and the leaf offsets both rely on that
                // one size.
                if (splits_per_tree_ == 0) splits_per_tree_ = tree.splits.size();
                if (tree.splits.size() != splits_per_tree_ || tree.leaf_values.size() != splits_per_tree_ + 1 ||
                    !power_of_two(tree.leaf_values.size()))
                    throw malformed("its trees are not full trees of one depth");
                if (t == 0) {
                    cascade.splits.reserve(trees * splits_per_tree_);
                    // dlib's cascades have as many trees each: one block for all of them.
                    if (leaves_.empty()) leaves_.reserve(count * trees * tree.leaf_values.size() * dims);
                }
                for (const auto& s : tree.splits)
                    cascade.splits.push_back(
                        {static_cast<std::uint32_t>(s.idx1), static_cast<std::uint32_t>(s.idx2), s.thresh});
                for (const auto& leaf : tree.leaf_values) {
                    if (static_cast<std::size_t>(leaf.size()) != dims) throw malformed("a leaf is not a shape");
                    leaves_.insert(leaves_.end(), leaf.begin(), leaf.end());
                }
            }
        }
        dlib::deserialize(anchor_idx, in);
        dlib::deserialize(deltas, in);
    } catch (const dlib::error& e) {
        throw RuntimeError(std::string(e.what()));
    }
    if (anchor_idx.size() != cascades_.size() || deltas.size() != cascades_.size())
        throw malformed("the feature pixels do not match the cascades");
    // Split and anchor indices can be checked only now, as the file stores the feature pixels
    // after the forests.
    for (std::size_t c = 0; c < cascades_.size(); ++c) {
        Cascade& cascade = cascades_[c];
        if (anchor_idx[c].size() != deltas[c].size()) throw malformed("the feature pixels do not match the cascades");
        for (const unsigned long a : anchor_idx[c])
            if (a >= num_parts()) throw malformed("a feature pixel is anchored to no point");
        for (const Split& s : cascade.splits)
            if (s.idx1 >= deltas[c].size() || s.idx2 >= deltas[c].size())
                throw malformed("a split compares pixels the cascade does not read");
        cascade.anchor_idx = std::move(anchor_idx[c]);
        cascade.deltas = std::move(deltas[c]);
    }
}

dlib::full_object_detection ShapePredictor::operator()(const cv::Mat& gray, const dlib::rectangle& box) const {
    const dlib::cv_image<unsigned char> image(gray);
    // A copy that the cascades refine; initial_shape_ stays as the reference the pixel offsets are
    // relative to.
    dlib::matrix<float, 0, 1> current_shape = initial_shape_;
    const auto dims = static_cast<std::size_t>(initial_shape_.size());
    const std::size_t leaves_per_tree = splits_per_tree_ + 1;
    std::vector<float> pixels;
    std::vector<std::uint32_t> chosen;
    for (const Cascade& cascade : cascades_) {
        dlib::impl::extract_feature_pixel_values(image, box, current_shape, initial_shape_, cascade.anchor_idx,
                                                 cascade.deltas, pixels);
        // Every tree of a cascade reads the same pixels: walk them all first, so that reading
        // the leaves does not wait on the walks.
        chosen.resize(cascade.trees);
        for (std::size_t t = 0; t < cascade.trees; ++t) {
            const Split* splits = &cascade.splits[t * splits_per_tree_];
            std::size_t i = 0;
            // Splits lie in heap order, the children of i at 2i + 1 and 2i + 2, and an index past
            // the splits is a leaf. With 15 splits, going left each time visits 0, 1, 3, 7 and
            // ends at 15, leaf 0; going right ends at 30, leaf 15.
            while (i < splits_per_tree_) {
                const Split& s = splits[i];
                i = pixels[s.idx1] - pixels[s.idx2] > s.thresh ? 2 * i + 1 : 2 * i + 2;
            }
            chosen[t] = static_cast<std::uint32_t>(i - splits_per_tree_);
        }
        // The leaves are scattered over tens of megabytes: fetch a few trees ahead. (Not in a
        // function of its own: GCC takes one that only prefetches for pure and drops its calls.)
        constexpr std::size_t kAhead = 6;
        // With 16 leaves of 136 floats, leaf 3 of tree 2 starts (2 * 16 + 3) * 136 = 4760 floats
        // into the cascade.
        auto leaf = [&](std::size_t t) { return &leaves_[cascade.leaves + (t * leaves_per_tree + chosen[t]) * dims]; };
        float* shape = &current_shape(0);
        // Runs kAhead steps past the last tree to add the leaves still pending: with 500 trees,
        // step 6 adds tree 0 and step 505 adds tree 499.
        for (std::size_t t = 0; t < cascade.trees + kAhead; ++t) {
            if (t < cascade.trees) {
                const char* next = reinterpret_cast<const char*>(leaf(t));
                for (std::size_t b = 0; b < dims * sizeof(float); b += 64) __builtin_prefetch(next + b);
            }
            if (t < kAhead) continue;
            const float* values = leaf(t - kAhead);
            std::size_t k = 0;
            // Four floats at a time; the loop below takes the rest, such as the last 2 of 10.
            for (; k + 4 <= dims; k += 4) {
                dlib::simd4f sum, add;
                sum.load(shape + k);
                add.load(values + k);
                (sum + add).store(shape + k);
            }
            for (; k < dims; ++k) shape[k] += values[k];
        }
    }
    // The shape is held relative to the box, so its points are mapped back to image coordinates at
    // the end.
    const dlib::point_transform_affine to_image = dlib::impl::unnormalizing_tform(box);
    std::vector<dlib::point> parts(dims / 2);
    for (std::size_t i = 0; i < parts.size(); ++i) parts[i] = to_image(dlib::impl::location(current_shape, i));
    return dlib::full_object_detection(box, parts);
}

}  // namespace zv
