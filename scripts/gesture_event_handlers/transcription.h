#pragma once
// Switches dictation on and off: while on, every final phrase of the speech recogniser is typed
// into the focused application by a shortcut keyboard connected as the recogniser's writer.
#include <memory>

#include "scripts/speech_module/text_writer.h"

namespace zv {

class View;

class Transcriber {
public:
    // `view` may be null (no preview): the indicator is then not published.
    explicit Transcriber(View* view);

    void start_transcribe();
    void stop_transcribe();

    // The recogniser, once a start has asked for it.
    const std::shared_ptr<Recogniser>& qola() const { return qola_; }

private:
    std::shared_ptr<Recogniser> qola_;
    void show(bool transcribing);
    View* _view;
};

}  // namespace zv
