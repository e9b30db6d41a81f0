#pragma once
// A video file standing in for the webcam: while a VideoCamera lives, every Camera opens the
// file instead of its device. The file is paced at its own frame rate (or `fps`) and played in a
// loop, like a camera that keeps delivering frames. A camera made `paused` keeps delivering the
// first frame, a still scene, until `play`, so that a slow start-up of the system does not run
// through the recording.
#include <filesystem>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "scripts/tools/camera.h"

namespace zv::test {

class VideoCamera {
public:
    explicit VideoCamera(std::filesystem::path file, double fps = 0, bool loop = true, bool paused = false);
    ~VideoCamera();
    VideoCamera(const VideoCamera&) = delete;
    VideoCamera& operator=(const VideoCamera&) = delete;

    // What the cameras asked for: device indexes opened, and (property, value) pairs set.
    std::vector<int> opened() const;
    std::vector<std::pair<int, double>> settings() const;
    int released() const;
    // Lets a paused recording run on from its first frame.
    void play();

    struct Record {
        std::mutex mutex;
        std::vector<int> opened;
        std::vector<std::pair<int, double>> settings;
        int released = 0;
        bool playing = true;
    };

private:
    std::shared_ptr<Record> record_;
};

// Writes frames as the camera hands them out (mirrored) into a recording as the webcam would
// deliver it (unmirrored), losslessly enough for the trackers (MJPG at high quality), at `fps`.
// False when there are no frames or the encoder is missing.
bool write_recording(const std::filesystem::path& file, const std::vector<cv::Mat>& frames, double fps);

}  // namespace zv::test
