#pragma once
// Switches dictation on and off: while on, every final phrase of the speech recogniser is typed
// into the focused application by a shortcut keyboard connected as the recogniser's writer.
#include <memory>

#include "scripts/speech_module/text_writer.h"

namespace zv {

class View;

class Transcriber {
public:
    explicit Transcriber(View& view);

    void start_transcribe();
    void stop_transcribe();

    // The recogniser, once a start has asked for it.
    const std::shared_ptr<Recogniser>& qola() const { return qola_; }

private:
    std::shared_ptr<Recogniser> qola_;
    View& _view;
};

}  // namespace zv
