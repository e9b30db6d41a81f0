#pragma once
// dlib's frontal face detector (HOG features over an image pyramid, five sliding filters), in two
// builds: one for any x86-64 processor and one for processors with AVX2 (dlib's own SIMD paths and
// the compiler's, about 1.4 times faster), chosen at run time. Both give the same faces. The
// filters run in our own scan, which gives dlib's scores to the bit about 1.3 times faster, and
// on a second thread where one is free; in a video, the search can keep to the windows around
// the faces it knows (track).
#include <memory>
#include <vector>

#include <opencv2/core.hpp>

namespace zv {

// A face's box as dlib gives it: inclusive pixel edges, and how far its score is over the threshold.
struct FaceBox {
    long left = 0, top = 0, right = 0, bottom = 0;
    double confidence = 0;
};

class FaceDetector {
public:
    enum class Build { baseline, avx2 };
    // How the filters run over the feature pyramid: dlib's own object_detector call, or our scan,
    // which runs all of the detector's filters per pyramid level and plane and gives dlib's scores.
    enum class Scan { dlib, tuned };
    // The fastest build this processor runs.
    static Build best_build();

    // Threads for our scan: with two, a second thread runs the filters while the caller builds
    // the feature pyramid. Two where the process may use two processors.
    static int default_threads();

    // A build the processor does not run falls back to the baseline.
    explicit FaceDetector(Build build = best_build(), Scan scan = Scan::tuned, int threads = default_threads());
    ~FaceDetector();
    FaceDetector(const FaceDetector&) = delete;
    FaceDetector& operator=(const FaceDetector&) = delete;

    Build build() const;
    // Faces in an 8-bit one-channel image, best first; zv::ValueError for any other image. One
    // call at a time per detector: it keeps its buffers between frames.
    std::vector<FaceBox> detect(const cv::Mat& gray) const;

    // The faces of the next frame of a video: only the windows around the faces known (found in
    // the previous call, or lost fewer than eight calls ago) and around those a sweep found are
    // scored, at their scales and the scales next to them, and around the best window found
    // (and the followed face's best) until it lies inside what was scored. The sweep is a
    // whole-frame search spread over eight to about thirty-two calls, the more the areas scored
    // around the faces cost (one face near the camera can take that many), each doing a part of
    // it on the frame it started with. The whole frame is searched when the followed face (the
    // first of the previous call) is not found around where it was; in every call while it stays
    // missing and a face found before stands in for it (up to 64 calls: it may come back
    // anywhere); when the windows would cost about as much as the whole frame's (many faces);
    // when no face is known; and when the frame's size changes. So a call never costs much more
    // than detect, but for the one that loses the followed face. Each window scored gets
    // detect's score to the bit, so the first face is detect's unless a better window lies away
    // from the faces known (a face that just came in).
    std::vector<FaceBox> track(const cv::Mat& gray) const;

private:
    std::vector<FaceBox> find(const cv::Mat& gray, bool track) const;

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace zv
