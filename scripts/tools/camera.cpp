/*
 * Opens a frame source, either through an installed opener or as an OpenCV device, and passes its
 * mirrored images from a capture thread to readers. The constructor sizes the source and takes a
 * test frame before the thread starts, so an unreadable camera fails there. After that the thread
 * and its readers meet only at the slot, its flags and the condition variable, and closing ends
 * both sides.
 */
#include "scripts/tools/camera.h"

#include <opencv2/videoio.hpp>

#include "scripts/core/errors.h"
#include "scripts/tools/config.h"

namespace zv {

namespace {

class DeviceSource : public FrameSource {
public:
    explicit DeviceSource(int camera_nr) {
#ifdef _WIN32
        cap_.open(camera_nr, cv::CAP_DSHOW);
#else
        cap_.open(camera_nr, cv::CAP_ANY);
#endif
    }
    bool read(cv::Mat& image) override { return cap_.read(image); }
    void set(int property, double value) override { cap_.set(property, value); }
    void release() override { cap_.release(); }

private:
    cv::VideoCapture cap_;
};

std::mutex g_opener_mutex;
FrameSourceOpener g_opener;

}  // namespace

std::unique_ptr<FrameSource> open_frame_source(int camera_nr) {
    // Copied under the lock but called outside it, so a slow opener holds up nobody and may itself
    // install another.
    FrameSourceOpener opener;
    {
        std::lock_guard lock(g_opener_mutex);
        opener = g_opener;
    }
    if (opener) return opener(camera_nr);
    return std::make_unique<DeviceSource>(camera_nr);
}

void Camera::set_source_opener(FrameSourceOpener opener) {
    std::lock_guard lock(g_opener_mutex);
    g_opener = std::move(opener);
}

Camera::Camera() {
    Config config;
    _camera_nr = static_cast<int>(config.get_int("general/camera/camera_nr"));
    _cap = open_frame_source(_camera_nr);
    _cap->set(cv::CAP_PROP_FRAME_WIDTH, config.get_number("general/camera/camera_w"));
    _cap->set(cv::CAP_PROP_FRAME_HEIGHT, config.get_number("general/camera/camera_h"));
    _frame = _get_frame();
    _new_frame = false;  // the first read waits for the capture thread's first frame
    _active = true;
    _thread = std::thread([this] { _update_frame(); });
}

Camera::~Camera() {
    if (_thread.joinable()) close();
}

cv::Mat Camera::_get_frame() {
    try {
        cv::Mat image;
        if (!_cap->read(image) || image.empty()) throw RuntimeError("reading frame unsuccessful");
        cv::Mat mirrored;
        cv::flip(image, mirrored, 1);
        return mirrored;
    } catch (const std::exception& e) {
        throw _read_error(e.what());
    }
}

RuntimeError Camera::_read_error(const std::string& cause) const {
    // Says which device, so a user with several cameras knows which setting to change.
    return RuntimeError(
        {"Could not read the frame", " of camera " + std::to_string(_camera_nr) + " (\"general/camera/camera_nr\")",
         cause});
}

void Camera::_update_frame() {
    try {
        while (_active) {
            // Captured before the lock is taken, so a reader never waits on the slot while the
            // device delivers.
            cv::Mat frame = _get_frame();
            {
                std::lock_guard lock(_slot);
                // Replaces the Mat instead of writing into its pixels, which an earlier reader may
                // still share; an unread frame is dropped here.
                _frame = std::move(frame);
                _new_frame = true;
            }
            _slot_changed.notify_all();
        }
        _cap->release();
    } catch (...) {
        // The device stays open on this path; close releases it.
        {
            std::lock_guard lock(_slot);
            _failure = std::current_exception();
        }
        _slot_changed.notify_all();
    }
}

cv::Mat Camera::read() {
    std::unique_lock lock(_slot);
    _slot_changed.wait(lock, [this] { return _new_frame || _failure || !_active; });
    // A frame still waiting is handed out before a failure or a close is reported.
    if (_new_frame) {
        _new_frame = false;
        return _frame;
    }
    // The failure is kept, so every later read raises it too.
    if (_failure) std::rethrow_exception(_failure);
    throw _read_error("the camera is closed");
}

void Camera::close() {
    {
        // Under the lock, so a reader that has just found the camera active cannot miss it.
        std::lock_guard lock(_slot);
        _active = false;
    }
    _slot_changed.notify_all();
    // Joined before the release, so the device is not released under a capture in progress.
    if (_thread.joinable()) _thread.join();
    _cap->release();
}

}  // namespace zv
