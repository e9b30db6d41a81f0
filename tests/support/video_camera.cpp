/*
 * Puts a video file in the place of the camera device and records what the cameras do with it. The
 * VideoCamera constructor installs an opener on Camera; each call to that opener notes the device
 * index and builds a VideoFileSource, which paces its reads by a steady clock. Sources and
 * VideoCamera share one Record through shared_ptr, and its mutex guards the lists, the release
 * count and the playing flag. The VideoCamera must exist before the camera under test opens its
 * source. The separate writer produces recordings that such a source can play.
 */
#include "tests/support/video_camera.h"

#include <opencv2/videoio.hpp>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace zv::test {

namespace {

class VideoFileSource : public FrameSource {
public:
    VideoFileSource(const std::filesystem::path& file, double fps, bool loop,
                    std::shared_ptr<VideoCamera::Record> record)
        : cap_(file.string()), loop_(loop), record_(std::move(record)) {
        if (!cap_.isOpened()) throw std::runtime_error("cannot open video " + file.string());
        if (fps <= 0) fps = cap_.get(cv::CAP_PROP_FPS);
        // Neither the caller nor the file gave a usable rate; without a positive value the
        // division below has no sensible period.
        if (fps <= 0) fps = 25;
        period_ = std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(1.0 / fps));
        next_ = std::chrono::steady_clock::now();
    }

    bool read(cv::Mat& image) override {
        std::this_thread::sleep_until(next_);
        // The due time advances from the last due time, not from now, so a late reader catches up
        // without sleeping. At 25 fps the steps are 40 ms.
        next_ += period_;
        if (held()) {
            // The still is read from the file once, so after play the next read delivers the
            // second frame.
            if (still_.empty() && !cap_.read(still_)) return false;
            still_.copyTo(image);
            return true;
        }
        if (cap_.read(image)) return true;
        if (!loop_ || !cap_.isOpened()) return false;
        // At the end of the file, rewind and try once more; a file that yields no frame still
        // returns false.
        cap_.set(cv::CAP_PROP_POS_FRAMES, 0);
        return cap_.read(image);
    }

    void set(int property, double value) override {
        std::lock_guard lock(record_->mutex);
        record_->settings.emplace_back(property, value);
    }

    void release() override {
        if (!cap_.isOpened()) return;
        cap_.release();
        std::lock_guard lock(record_->mutex);
        ++record_->released;
    }

private:
    // While paused, the first frame stands still.
    bool held() {
        if (playing_) return false;
        std::lock_guard lock(record_->mutex);
        // Once seen as true this stays true, and later reads skip the lock.
        playing_ = record_->playing;
        return !playing_;
    }

    cv::VideoCapture cap_;
    bool playing_ = false;
    cv::Mat still_;
    bool loop_;
    std::shared_ptr<VideoCamera::Record> record_;
    std::chrono::steady_clock::duration period_{};
    std::chrono::steady_clock::time_point next_;
};

}  // namespace

VideoCamera::VideoCamera(std::filesystem::path file, double fps, bool loop, bool paused)
    : record_(std::make_shared<Record>()) {
    record_->playing = !paused;
    // The opener holds its own reference, so the Record outlives this object while a source still
    // uses it.
    auto record = record_;
    Camera::set_source_opener([file, fps, loop, record](int camera_nr) {
        {
            std::lock_guard lock(record->mutex);
            record->opened.push_back(camera_nr);
        }
        return std::make_unique<VideoFileSource>(file, fps, loop, record);
    });
}

VideoCamera::~VideoCamera() { Camera::set_source_opener(nullptr); }

std::vector<int> VideoCamera::opened() const {
    std::lock_guard lock(record_->mutex);
    return record_->opened;
}

std::vector<std::pair<int, double>> VideoCamera::settings() const {
    std::lock_guard lock(record_->mutex);
    return record_->settings;
}

void VideoCamera::play() {
    std::lock_guard lock(record_->mutex);
    record_->playing = true;
}

int VideoCamera::released() const {
    std::lock_guard lock(record_->mutex);
    return record_->released;
}

bool write_recording(const std::filesystem::path& file, const std::vector<cv::Mat>& frames, double fps) {
    if (frames.empty()) return false;
    cv::VideoWriter writer(file.string(), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), fps, frames.front().size());
    if (!writer.isOpened()) return false;
    writer.set(cv::VIDEOWRITER_PROP_QUALITY, 95);
    for (const cv::Mat& frame : frames) {
        cv::Mat raw;
        // A second flip around the vertical axis undoes the mirroring.
        cv::flip(frame, raw, 1);
        writer.write(raw);
    }
    return true;
}

}  // namespace zv::test
