/*
 * Chooses between two compiled copies of one face detector and forwards each call to the chosen
 * copy through function pointers. The constructor serialises dlib's trained detector once, hands
 * the bytes to the chosen copy's create, and stores the opaque handle it returns with the matching
 * detect and destroy. detect and track both go through find, which checks the image and passes a
 * mode number on.
 */
#include "scripts/head_module/face_detector.h"

#include <algorithm>
#include <sstream>
#include <string>

#include <dlib/image_processing/frontal_face_detector.h>

#include "scripts/core/errors.h"
#include "scripts/tools/tflite/interpreter.h"

// These two macros set the namespace and the export attribute the .inc is built with, so it must
// come after them; the calls to face_baseline below rely on that name.
#define ZV_FACE_BUILD face_baseline
#define ZV_FACE_EXPORT
#include "scripts/head_module/face_detector_dlib.inc"

#ifdef ZV_FACE_AVX2
// From the library face_detector_avx2.cpp builds.
namespace zv::face_avx2 {
void* create(const char* model, std::size_t size, bool dlib_scan, int threads);
void destroy(void* detector);
void detect(void* detector, const cv::Mat& gray, int track, std::vector<FaceBox>& faces);
}  // namespace zv::face_avx2
#endif

namespace zv {

namespace {

// The trained detector that ships inside dlib, serialised once for either build to read.
const std::string& shipped_model() {
    static const std::string bytes = [] {
        std::ostringstream out;
        dlib::serialize(dlib::get_frontal_face_detector(), out);
        return out.str();
    }();
    return bytes;
}

}  // namespace

// The handle and both function pointers must come from the same build, since a handle means
// nothing to the other build's functions.
struct FaceDetector::Impl {
    Build build = Build::baseline;
    void* detector = nullptr;
    // track: 0 detect, 1 track, 2 track and take up another face while the followed one is missing.
    void (*detect)(void*, const cv::Mat&, int, std::vector<FaceBox>&) = nullptr;
    void (*destroy)(void*) = nullptr;
};

FaceDetector::Build FaceDetector::best_build() {
#ifdef ZV_FACE_AVX2
    // Tests the whole x86-64-v3 level, because the library is compiled for it and may use more
    // than AVX2. The answer is kept after the first call.
    static const bool avx2 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("x86-64-v3") != 0;
    }();
    if (avx2) return Build::avx2;
#endif
    return Build::baseline;
}

int FaceDetector::default_threads() { return std::min(tflite::usable_cpus(), 2); }

FaceDetector::FaceDetector(Build build, Scan scan, int threads) : impl_(std::make_unique<Impl>()) {
    const std::string& model = shipped_model();
    // Even an explicit request for avx2 is checked against the processor. On fallback impl_->build
    // keeps its default, so build() reports what really runs.
    if (build == Build::avx2 && best_build() == Build::avx2) {
#ifdef ZV_FACE_AVX2
        impl_->build = Build::avx2;
        impl_->detector = face_avx2::create(model.data(), model.size(), scan == Scan::dlib, threads);
        impl_->detect = face_avx2::detect;
        impl_->destroy = face_avx2::destroy;
        return;
#endif
    }
    impl_->detector = face_baseline::create(model.data(), model.size(), scan == Scan::dlib, threads);
    impl_->detect = face_baseline::detect;
    impl_->destroy = face_baseline::destroy;
}

FaceDetector::~FaceDetector() { impl_->destroy(impl_->detector); }

FaceDetector::Build FaceDetector::build() const { return impl_->build; }

std::vector<FaceBox> FaceDetector::detect(const cv::Mat& gray) const { return find(gray, 0); }

std::vector<FaceBox> FaceDetector::track(const cv::Mat& gray, bool take_up) const { return find(gray, take_up ? 2 : 1); }

// Mode 0 detects, 1 tracks, 2 tracks with take-up. The method is const, yet the detector behind
// the pointer changes from call to call.
std::vector<FaceBox> FaceDetector::find(const cv::Mat& gray, int track) const {
    if (gray.empty() || gray.type() != CV_8UC1)
        throw ValueError("The face detector takes a non-empty 8-bit image with one channel");
    std::vector<FaceBox> faces;
    impl_->detect(impl_->detector, gray, track, faces);
    return faces;
}

}  // namespace zv
