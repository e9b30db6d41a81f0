// The face detector's AVX2 build (see face_detector.h). It is a shared library of its own,
// compiled for x86-64-v3 and exporting only the functions below: the standard library and
// OpenCV code it compiles for AVX2 stays inside it instead of standing in for the program's
// own copies on processors without AVX2.
#include "scripts/head_module/face_detector.h"

#define dlib zv_dlib_avx2
#define ZV_FACE_BUILD face_avx2
#define ZV_FACE_EXPORT __attribute__((visibility("default")))
#include "scripts/head_module/face_detector_dlib.inc"
