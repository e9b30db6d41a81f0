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

// A face's box as dlib gives it: inclusive pixel edges, and how far its score is over the
// threshold; from tracking, whether it is the face followed.
struct FaceBox {
    long left = 0, top = 0, right = 0, bottom = 0;
    double confidence = 0;
    bool followed = false;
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
    // it on the frame it started with. The whole frame is searched when the followed face is not
    // found around where it was, and in every call while it stays missing; when the windows
    // would cost about as much as the whole frame's (many faces); when no face is known; and when
    // the frame's size changes. So a call never costs much more than detect, but for the ones
    // without the followed face. Each window scored gets detect's score to the bit, so the first
    // face is detect's unless a better window lies away from the faces known (a face that just
    // came in).
    // One face is marked followed: the face the previous call followed, found where it was, or
    // else a face that comes into view where no face was known (it moved far, or came back,
    // anywhere); while it is missing, none: a face in view all along never stands in for it.
    // With `take_up` (and at the first face), a missing followed face gives way to the largest
    // face in view, followed from then on.
    std::vector<FaceBox> track(const cv::Mat& gray, bool take_up = false) const;

private:
    std::vector<FaceBox> find(const cv::Mat& gray, int track) const;

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace zv
