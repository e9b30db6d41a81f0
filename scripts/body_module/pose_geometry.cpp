/*
 * Computes rotated square regions around a body, cuts them or the whole letterboxed frame out of
 * an image, and turns the pixels into network input. Regions are worked out in pixels and stored
 * as frame fractions. Both warps hand OpenCV the map from output pixel to source pixel, and the
 * tensor step uses AVX2 where it can.
 */
#include "scripts/body_module/pose_geometry.h"

#include <immintrin.h>

#include <cmath>
#include <cstddef>
#include <numbers>
#include <opencv2/imgproc.hpp>

#include "scripts/tools/tflite/kernel_isa.h"

namespace zv::pose {

double normalize_radians(double angle) {
    constexpr double two_pi = 2 * std::numbers::pi;
    // The upper end wraps round: 3pi/2 becomes -pi/2, and pi itself becomes -pi.
    return angle - two_pi * std::floor((angle + std::numbers::pi) / two_pi);
}

double rotation_towards(cv::Point2d from, cv::Point2d to) {
    // y grows downwards, so the "up" direction is -y.
    return normalize_radians(std::numbers::pi / 2 - std::atan2(-(to.y - from.y), to.x - from.x));
}

RoiRect rect_from_centre_and_point(cv::Point2d centre, cv::Point2d toward, cv::Size frame,
                                   double scale) {
    const cv::Point2d d = toward - centre;
    // Points 100 pixels apart with scale 1.25 give a side of 250 pixels. In a 640x480 frame that
    // is w = 0.39 and h = 0.52: unequal fractions, yet a square in pixels.
    const double side = 2.0 * std::hypot(d.x, d.y) * scale;
    RoiRect r;
    r.cx = centre.x / frame.width;
    r.cy = centre.y / frame.height;
    r.w = side / frame.width;
    r.h = side / frame.height;
    r.rotation = rotation_towards(centre, toward);
    return r;
}

Letterbox letterbox_image(const cv::Mat& image, int size, cv::Mat& out) {
    const double width = image.cols, height = image.rows;
    const double side = std::max(width, height);
    const double pad_x = (side - width) / 2, pad_y = (side - height) / 2;
    // Tensor pixel i samples the padded square at i * side / size; given as the inverse map so
    // no matrix inversion rounds it.
    const double k = side / size;
    // For 640x480 into 224, k is 640 / 224 and pad_y is 80, so output rows 28 to 196 hold the
    // picture and the rest is black.
    const cv::Matx23d inverse(k, 0, -pad_x, 0, k, -pad_y);
    cv::warpAffine(image, out, inverse, cv::Size(size, size),
                   cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT,
                   cv::Scalar::all(0));
    Letterbox lb;
    lb.left = lb.right = pad_x / side;
    lb.top = lb.bottom = pad_y / side;
    return lb;
}

cv::Mat crop_roi(const cv::Mat& image, const RoiRect& roi, int size) {
    const double ww = roi.w * image.cols, hh = roi.h * image.rows;
    const double c = std::cos(roi.rotation), s = std::sin(roi.rotation);
    const double cx = roi.cx * image.cols, cy = roi.cy * image.rows;
    // Maps tensor pixel (i, j) to the frame: centre + R * ((i/size - 0.5) * w, (j/size - 0.5) * h).
    const cv::Matx23d inverse(c * ww / size, -s * hh / size, cx - 0.5 * c * ww + 0.5 * s * hh,
                              s * ww / size, c * hh / size, cy - 0.5 * s * ww - 0.5 * c * hh);
    cv::Mat out;
    cv::warpAffine(image, out, inverse, cv::Size(size, size), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                   cv::BORDER_REPLICATE);
    return out;
}

namespace {

// dst[i] = src[i] * k + lo, eight bytes at a time (multiply then add, as the plain loop does, so
// the values are the same).
__attribute__((target("avx2"))) void scale_bytes_avx2(const unsigned char* src, float* dst,
                                                       std::size_t n, float k, float lo) {
    const __m256 vk = _mm256_set1_ps(k), vlo = _mm256_set1_ps(lo);
    std::size_t i = 0;
    // The bound keeps each 8-byte load and 8-float store inside the row; the loop below handles up
    // to 7 leftover values.
    for (; i + 8 <= n; i += 8) {
        const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + i));
        const __m256 v = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(bytes));
        _mm256_storeu_ps(dst + i, _mm256_add_ps(_mm256_mul_ps(v, vk), vlo));
    }
    for (; i < n; ++i) dst[i] = src[i] * k + lo;
}

void scale_bytes(const unsigned char* src, float* dst, std::size_t n, float k, float lo) {
    // Looked up once, on the first call. It relies on every instruction set level other than none
    // including AVX2.
    static const bool avx2 = tflite::best_kernel_isa() != tflite::KernelIsa::none;
    if (avx2) return scale_bytes_avx2(src, dst, n, k, lo);
    for (std::size_t i = 0; i < n; ++i) dst[i] = src[i] * k + lo;
}

}  // namespace

void image_to_tensor(const cv::Mat& image, float lo, float hi, bool swap_rb, float* dst) {
    CV_Assert(image.type() == CV_8UC3);
    // With lo = -1 and hi = 1, byte 0 becomes -1 and byte 255 becomes 1. The caller's buffer must
    // hold rows * cols * 3 floats.
    const float k = (hi - lo) / 255.0f;
    if (!swap_rb) {
        const std::size_t row = static_cast<std::size_t>(image.cols) * 3;
        // Goes row by row, since the rows of a cv::Mat need not be contiguous in memory.
        for (int y = 0; y < image.rows; ++y, dst += row)
            scale_bytes(image.ptr<unsigned char>(y), dst, row, k, lo);
        return;
    }
    for (int y = 0; y < image.rows; ++y) {
        const unsigned char* p = image.ptr<unsigned char>(y);
        for (int x = 0; x < image.cols; ++x, p += 3) {
            *dst++ = p[2] * k + lo;
            *dst++ = p[1] * k + lo;
            *dst++ = p[0] * k + lo;
        }
    }
}

}  // namespace zv::pose
