// The whole program on real pixels in the shipped head-mouse mode, on a machine without a
// microphone: a recording of a face stands in for the webcam, the nose steers the real X cursor
// through the nose box, and an open mouth clicks into a window of the test's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "scripts/tools/config.h"
#include "scripts/zelvora_api.h"
#include "tests/app/app_display.h"
#include "tests/support/face_video.h"
#include "tests/support/speech_recogniser.h"
#include "tests/support/video_camera.h"
#include "tests/support/x11_input_state.h"
#include "tests/support/x11_test_window.h"

namespace {

class HeadMouseEndToEnd : public zv::test::SystemTest {
protected:
    void SetUp() override {
        use_shipped_data("head_mouse");
        // The mode listens for its re-centring phrase, and there is nothing to listen with.
        zv::test::use_recogniser_without_microphone();
        // No preview: the test's window must be the only one under the cursor.
        zv::ZelvoraAPI::hide_view();
    }
};

}  // namespace

TEST_F(HeadMouseEndToEnd, CursorFollowsTheNoseAndAnOpenMouthClicks) {
    const zv::test::FaceVideo video = zv::test::face_video();
    ASSERT_FALSE(video.frames.empty());
    const std::filesystem::path recording = folder.path() / "face.avi";
    ASSERT_TRUE(zv::test::write_recording(recording, video.frames, 10));
    zv::test::InputState input;
    ASSERT_TRUE(input.ok());
    zv::test::VideoCamera camera(recording, 10, /*loop=*/false, /*paused=*/true);

    testing::internal::CaptureStderr();
    zv::ZelvoraAPI::start();
    ASSERT_TRUE(zv::ZelvoraAPI::get_state());
    zv::test::TestWindow window(1024, 768);
    ASSERT_TRUE(window.ok());
    std::vector<zv::test::ScreenPoint> trail{input.pointer()};
    const zv::test::RecordingRun run = zv::test::run_recording(camera, [&] { trail.push_back(input.pointer()); });
    // One line says so; the rest of the mode works.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Speech Module] Spoken phrases are off: there is no microphone\n");
    ASSERT_GT(trail.size(), 20u) << run.printed;

    // The pointer is steered, not placed: while the recording holds still with the nose inside
    // the box, the cursor stays where it was.
    for (size_t i = 1; i <= 3; ++i) EXPECT_EQ(trail[i].x, trail[0].x) << "frame " << i;

    // The face goes right, then back left past the middle: the cursor goes right as far as it
    // is beyond the box, stands while the nose is inside, then goes left; never up or down.
    // Frames the loop was too slow for are skipped, which keeps the order. After the leftmost
    // point Megamind's face takes over and may move it a little.
    auto by_x = [](const zv::test::ScreenPoint& a, const zv::test::ScreenPoint& b) { return a.x < b.x; };
    const auto right = std::max_element(trail.begin(), trail.end(), by_x);
    const auto left = std::min_element(right, trail.end(), by_x);
    EXPECT_GT(right->x - trail.front().x, 100) << trail.front().x << " -> " << right->x;
    EXPECT_GT(right->x - left->x, 200) << right->x << " -> " << left->x;
    for (auto p = trail.begin() + 1; p != left; ++p) {
        if (p <= right)
            EXPECT_GE(p->x, (p - 1)->x) << "frame " << p - trail.begin();
        else
            EXPECT_LE(p->x, (p - 1)->x) << "frame " << p - trail.begin();
        EXPECT_EQ(p->y, trail.front().y) << "frame " << p - trail.begin();
    }

    // Each Megamind frame stays on for 0.3 s here, so the face's one wide "Oh" is a mouth held
    // open for over a second: one left click, no right click.
    EXPECT_EQ(window.collect(3), (std::vector<std::string>{"press 1", "release 1"}));
    EXPECT_EQ(input.buttons_down(), std::vector<int>{});

    testing::internal::CaptureStdout();
    zv::ZelvoraAPI::stop();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(camera.released(), 1);
}

TEST_F(HeadMouseEndToEnd, AFaceFirstSeenOffTheMiddleMovesNothing) {
    // The box is put on the nose in the frame the face is first seen, before the nose is
    // measured against it: a user holding still, off the middle or near the edge, stays put.
    zv::test::InputState input;
    ASSERT_TRUE(input.ok());
    for (const auto& [dx, dy] : {std::pair{110, 40}, std::pair{200, -110}}) {
        SCOPED_TRACE("face " + std::to_string(dx) + ", " + std::to_string(dy) + " px off the middle");
        const std::filesystem::path recording = folder.path() / "still_face.avi";
        // Paced slowly: the face holds still, so a loop slowed by a busy machine still sees it
        // in many frames before the recording ends.
        ASSERT_TRUE(zv::test::write_recording(recording, zv::test::still_face(dx, dy, 12), 4));
        zv::test::VideoCamera camera(recording, 4, /*loop=*/false, /*paused=*/true);
        zv::ZelvoraAPI::start();
        ASSERT_TRUE(zv::ZelvoraAPI::get_state());
        const zv::test::ScreenPoint start = input.pointer();
        std::vector<zv::test::ScreenPoint> trail;
        const zv::test::RecordingRun run = zv::test::run_recording(camera, [&] { trail.push_back(input.pointer()); });
        ASSERT_GT(trail.size(), 10u) << run.printed;
        for (size_t i = 0; i < trail.size(); ++i)
            EXPECT_TRUE(trail[i].x == start.x && trail[i].y == start.y)
                << "frame " << i << ": (" << start.x << ", " << start.y << ") -> (" << trail[i].x << ", "
                << trail[i].y << ")";
        // The box now sits where the nose is, off the middle.
        const double centre_x = zv::Config().get_number("events/nose_tracking/nose_box_centre_X");
        const double centre_y = zv::Config().get_number("events/nose_tracking/nose_box_centre_Y");
        EXPECT_GT(centre_x - 0.5, dx / 640.0 / 2) << centre_x;
        EXPECT_GT((centre_y - 0.5) * (dy > 0 ? 1 : -1), std::abs(dy) / 480.0 / 2) << centre_y;
        testing::internal::CaptureStdout();
        zv::ZelvoraAPI::stop();
        testing::internal::GetCapturedStdout();
    }
}

// A face held still in head_mouse while a person edits a face setting through the config editor
// and saves it, as a front end does: the threshold of the open mouth made a word is refused in one
// line naming it, the program runs on, and the pointer stays where it is.
TEST_F(HeadMouseEndToEnd, AWrongEditWhileRunningIsRefusedOnceAndThePointerStaysStill) {
    zv::test::InputState input;
    ASSERT_TRUE(input.ok());
    const std::filesystem::path recording = folder.path() / "still_face.avi";
    ASSERT_TRUE(zv::test::write_recording(recording, zv::test::still_face(0, 0, 16), 4));
    zv::test::VideoCamera camera(recording, 4, /*loop=*/false, /*paused=*/true);
    testing::internal::CaptureStderr();
    zv::ZelvoraAPI::start();
    ASSERT_TRUE(zv::ZelvoraAPI::get_state());
    const zv::test::ScreenPoint start = input.pointer();
    std::vector<zv::test::ScreenPoint> trail;
    int frames = 0;
    const zv::test::RecordingRun run = zv::test::run_recording(camera, [&] {
        if (++frames == 6) {
            zv::ConfigEditor& editor = zv::ZelvoraAPI::get_config_editor();
            editor.update("modules/head/open_mouth", zv::Value("wide"));
            editor.save();
        }
        trail.push_back(input.pointer());
    });
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[Speech Module] Spoken phrases are off: there is no microphone\n"
              "The settings saved are not taken up, the ones in force stay: TypeError: modules/head/open_mouth must "
              "be a number, not 'wide'\n");
    ASSERT_GT(trail.size(), 10u) << run.printed;
    for (size_t i = 0; i < trail.size(); ++i)
        EXPECT_TRUE(trail[i].x == start.x && trail[i].y == start.y)
            << "frame " << i << ": (" << start.x << ", " << start.y << ") -> (" << trail[i].x << ", " << trail[i].y
            << ")";
    testing::internal::CaptureStdout();
    zv::ZelvoraAPI::stop();
    testing::internal::GetCapturedStdout();
}
