// The program as built, with the data folder beside it as set-up leaves it on a fresh clone, on
// a machine without a camera: it gets as far as the camera, says so in one line naming it, and
// exits with 1.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "scripts/tools/config.h"
#include "tests/support/process.h"

TEST(FreshStart, WithoutACameraOneLineNamesTheCameraAndTheProgramExitsWith1) {
    const std::string camera = std::to_string(zv::Config().get_data("general/camera/camera_nr").as_int());
    if (std::filesystem::exists("/dev/video" + camera)) GTEST_SKIP() << "this machine has camera " << camera;
    const std::string program = std::string(ZV_BINARY_DIR) + "/zelvora_api";
    std::string printed;
    // Both streams, in the order written.
    const int status = zv::test::run_program({"/bin/sh", "-c", "exec \"$0\" 2>&1", program}, &printed);
    EXPECT_EQ(status, 1) << printed;
    EXPECT_EQ(printed, "RuntimeError: Could not read the frame of camera " + camera +
                           " (\"general/camera/camera_nr\"): reading frame unsuccessful\n");
}
