// Writes the generated pose samples into the folder given (data/ml_models/body).
#include <exception>
#include <iostream>

#include "scripts/body_module/classification/pose_sample_generator.h"

// Exit codes tell failures apart: 2 for a wrong argument count, 1 for an exception while writing,
// 0 otherwise.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: generate_pose_samples <ml_models/body folder>" << std::endl;
        return 2;
    }
    try {
        const int written = zv::pose_samples::write(argv[1]);
        // A count of zero prints nothing and still ends with exit code 0.
        if (written) std::cout << "pose samples: wrote " << written << " files into " << argv[1] << std::endl;
    } catch (const std::exception& e) {
        std::cerr << "pose samples: " << e.what() << std::endl;
        return 1;
    }
    return 0;
}
