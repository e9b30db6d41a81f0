#include "scripts/gesture_event_handlers/transcription.h"

#include "scripts/gesture_event_handlers/keyboard.h"
#include "scripts/tools/view.h"

namespace zv {

Transcriber::Transcriber(View* view) : _view(view) {}

void Transcriber::show(bool transcribing) {
    if (_view) _view->update_display_element("transcribe_element", Value::dict({{"transcribing", transcribing}}));
}

void Transcriber::start_transcribe() {
    qola_ = ask_qola();
    if (!qola_->get_is_running()) qola_->start();
    qola_->connect_to_writer(std::make_shared<keyboard::Keyboard>());
    show(true);
}

void Transcriber::stop_transcribe() {
    // Once a recogniser exists, stopping always disconnects the writer: a recogniser that was
    // ended meanwhile would otherwise keep typing after the next restart.
    if (!qola_) return;
    qola_->disconnect_from_writer();
    show(false);
}

}  // namespace zv
