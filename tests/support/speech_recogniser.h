#pragma once
// The real recogniser and speech engine of the data folder's speech model, on a microphone of
// the test's choice.
#include <functional>
#include <memory>

#include "scripts/core/errors.h"
#include "scripts/speech_module/audio_source.h"

namespace zv::test {

// A machine without an input device: modes that listen build and run, and hear nothing.
class NoMicrophone : public AudioSource {
public:
    std::optional<int> find() override { return std::nullopt; }
    void open(int, size_t, Callback, Stopped) override { throw RuntimeError("there is no microphone"); }
    void close() override {}
};

// Makes the next recogniser one on `microphone`, with the engine of the model folder that the
// data folder's settings name now. Undo with set_recogniser_factory(nullptr).
void use_recogniser(std::function<std::unique_ptr<AudioSource>()> microphone = default_input_device);
// The same with no microphone at all.
void use_recogniser_without_microphone();

}  // namespace zv::test
