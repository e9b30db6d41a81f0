#pragma once
// The real recogniser and speech engine of the data folder's speech model, on a microphone of
// the test's choice.
#include <functional>
#include <memory>

#include "scripts/speech_module/audio_source.h"

namespace zv::test {

// A microphone that opens and never delivers a block: modes that listen build and run, and
// hear nothing.
class SilentMicrophone : public AudioSource {
public:
    int default_samplerate() override { return 16000; }
    void open(int, size_t, Callback) override {}
    void close() override {}
};

// Makes the next recogniser one on `microphone`, with the engine of the model folder that the
// data folder's settings name now. Undo with set_recogniser_factory(nullptr).
void use_recogniser(std::function<std::unique_ptr<AudioSource>()> microphone = default_input_device);
// The same on a SilentMicrophone.
void use_silent_recogniser();

}  // namespace zv::test
