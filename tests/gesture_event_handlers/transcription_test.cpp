/*
 * Checks how the transcriber joins a recogniser, a keyboard writer and an on-screen indicator.
 * Starting obtains the recogniser from a replaceable factory, starts it if it is not running,
 * connects a new writer and shows the indicator. Stopping disconnects the writer and hides the
 * indicator but leaves the recogniser running.
 */
#include "scripts/gesture_event_handlers/transcription.h"

#include <gtest/gtest.h>

#include "scripts/core/errors.h"
#include "scripts/gesture_event_handlers/keyboard.h"
#include "scripts/platform/recording_os.h"
#include "scripts/tools/display_element.h"
#include "scripts/tools/view.h"

namespace {

// Stands in for the microphone recogniser: records what the transcriber asks of it.
class FakeRecogniser : public zv::Recogniser {
public:
    bool get_is_running() override { return running; }
    void start() override {
        ++starts;
        running = true;
    }
    // Leaves the writer connected, so a test can tell whether stopping disconnects it even when
    // nothing is running.
    void end() override { running = false; }
    void connect_to_writer(std::shared_ptr<zv::TextWriter> w) override {
        writer = std::move(w);
        ++connects;
    }
    void disconnect_from_writer() override { writer.reset(); }

    bool running = false;
    int starts = 0;
    int connects = 0;
    std::shared_ptr<zv::TextWriter> writer;
};

class TranscriberTest : public ::testing::Test {
protected:
    TranscriberTest() : view(zv::View::Settings{480, 640, "test"}, true, true) {
        zv::set_recogniser_factory([this] {
            ++created;
            return fake;
        });
    }
    // The factory captures `this`, so it must be removed before the fixture goes away.
    ~TranscriberTest() override { zv::set_recogniser_factory(nullptr); }

    // Draws the element on a black frame and looks for any changed byte, so an element that exists
    // but draws nothing counts as hidden. reshape(1) is needed because countNonZero accepts
    // single-channel images only.
    bool indicator_shown() {
        auto* e = view.element("transcribe_element");
        if (!e) return false;
        cv::Mat frame(480, 640, CV_8UC3, cv::Scalar(0, 0, 0));
        e->update_display(frame);
        return cv::countNonZero(frame.reshape(1)) > 0;
    }

    std::shared_ptr<FakeRecogniser> fake = std::make_shared<FakeRecogniser>();
    // Counts factory calls, not objects: the same fake is returned each time.
    int created = 0;
    zv::View view;
    // Declared after `view` because it takes its address; members are built in this order and
    // destroyed in reverse.
    zv::Transcriber transcriber{&view};
};

TEST_F(TranscriberTest, StopBeforeStartTouchesNothing) {
    transcriber.stop_transcribe();
    EXPECT_EQ(created, 0);
    EXPECT_EQ(view.element("transcribe_element"), nullptr);
}

TEST_F(TranscriberTest, StartTwiceStartsTheRecogniserOnceAndConnectsANewWriter) {
    transcriber.start_transcribe();
    // Holding the first writer keeps its address in use, so the later inequality proves a second
    // object was made.
    auto first = fake->writer;
    transcriber.start_transcribe();
    EXPECT_EQ(fake->starts, 1);
    EXPECT_EQ(fake->connects, 2);
    EXPECT_NE(fake->writer, first);
    EXPECT_NE(dynamic_cast<zv::keyboard::Keyboard*>(fake->writer.get()), nullptr);
    EXPECT_TRUE(indicator_shown());
    transcriber.stop_transcribe();
    EXPECT_EQ(fake->writer, nullptr);
    EXPECT_TRUE(fake->running);  // the recogniser keeps running
    EXPECT_FALSE(indicator_shown());
}

TEST_F(TranscriberTest, StopAfterTheRecogniserEndedStillDisconnects) {
    transcriber.start_transcribe();
    fake->end();
    transcriber.stop_transcribe();
    EXPECT_EQ(fake->writer, nullptr);
    EXPECT_FALSE(indicator_shown());
    transcriber.start_transcribe();  // ended: started again before connecting
    EXPECT_EQ(fake->starts, 2);
}

TEST_F(TranscriberTest, AlreadyRunningRecogniserIsNotStartedAgain) {
    fake->running = true;
    transcriber.start_transcribe();
    EXPECT_EQ(fake->starts, 0);
    EXPECT_EQ(fake->connects, 1);
}

TEST_F(TranscriberTest, ConnectedWriterTypesThePhrase) {
    auto rec = std::make_shared<zv::platform::RecordingOS>();
    zv::platform::ScopedOS scoped(rec);
    // Keeps the test from waiting between keyboard actions.
    rec->set_library_pause(std::chrono::milliseconds(0));
    transcriber.start_transcribe();
    fake->writer->type_write("hello");
    // The writer ends the phrase with a newline.
    EXPECT_EQ(rec->log(), std::vector<std::string>{"type hello\n"});
}

// The error reaches the caller, and a stop afterwards must neither throw nor create the element.
TEST_F(TranscriberTest, FailedRecogniserCreationLeavesNoIndicator) {
    zv::set_recogniser_factory([]() -> std::shared_ptr<zv::Recogniser> {
        throw zv::RuntimeError("no microphone");
    });
    EXPECT_THROW(transcriber.start_transcribe(), zv::RuntimeError);
    EXPECT_EQ(view.element("transcribe_element"), nullptr);
    transcriber.stop_transcribe();
    EXPECT_EQ(view.element("transcribe_element"), nullptr);
}

}  // namespace
