#pragma once
// Modes that listen, without sound: the real recogniser and speech engine of the data folder's
// speech model, on a microphone that opens and never delivers a block.
#include <memory>

#include "scripts/speech_module/audio_source.h"

namespace zv::test {

class SilentMicrophone : public AudioSource {
public:
    int default_samplerate() override { return 16000; }
    void open(int, size_t, Callback) override {}
    void close() override {}
};

// Makes the next recogniser one on a silent microphone, with the engine of the model folder
// that the data folder's settings name now. Undo with set_recogniser_factory(nullptr).
void use_silent_recogniser();

}  // namespace zv::test
