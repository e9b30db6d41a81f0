#pragma once
// The frame source of the frame loop: one capture thread keeps replacing a single slot with the
// newest mirrored frame; `read` hands each frame out at most once, so the loop always works on
// the newest image and never on a backlog.
#include <opencv2/core.hpp>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "scripts/core/errors.h"

namespace zv {

// Where frames come from: the webcam, or whatever stands in for it.
class FrameSource {
public:
    virtual ~FrameSource() = default;
    // Captures the next image into `image` (an empty Mat); false when there is none.
    virtual bool read(cv::Mat& image) = 0;
    virtual void set(int property, double value) = 0;
    // Releasing twice has no further effect.
    virtual void release() = 0;
};

// Opens the frame source for a device index.
using FrameSourceOpener = std::function<std::unique_ptr<FrameSource>(int camera_nr)>;

// The frame source of a device index, through the opener in force (see Camera).
std::unique_ptr<FrameSource> open_frame_source(int camera_nr);

class Camera {
public:
    // Replaces how cameras open their device (a video file can stand in for the webcam);
    // an empty opener restores the webcam.
    static void set_source_opener(FrameSourceOpener opener);

    // Opens "general/camera/camera_nr" at the configured size, takes one frame (RuntimeError
    // "Could not read the frame", the camera and the cause when there is none) and starts
    // capturing.
    Camera();
    ~Camera();
    Camera(const Camera&) = delete;
    Camera& operator=(const Camera&) = delete;

    // Waits for a frame not returned before. Every frame is a new image, which the camera never
    // touches again. When capturing has failed (or the camera is closed) it raises the capture
    // error instead of waiting for a frame that will not come.
    cv::Mat read();
    // Stops the capture thread, waits for it and releases the device.
    void close();

private:
    cv::Mat _get_frame();
    void _update_frame();
    RuntimeError _read_error(const std::string& cause) const;

    int _camera_nr = 0;
    std::unique_ptr<FrameSource> _cap;
    std::mutex _slot;
    std::condition_variable _slot_changed;
    cv::Mat _frame;
    bool _new_frame = false;
    std::exception_ptr _failure;  // why the capture thread ended early
    std::atomic<bool> _active{false};
    std::thread _thread;
};

}  // namespace zv
