#pragma once
// The vector instruction sets of our model kernels that this processor runs.
#include <vector>

#include "scripts/tools/tflite/kernel_isa.h"

namespace zv::test {

inline std::vector<tflite::KernelIsa> vector_isas() {
    std::vector<tflite::KernelIsa> isas;
    for (auto isa : {tflite::KernelIsa::avx2, tflite::KernelIsa::avx512})
        if (isa <= tflite::best_kernel_isa()) isas.push_back(isa);
    return isas;
}

}  // namespace zv::test
