/*
 * Installs a recogniser factory that joins the real speech engine to a microphone supplied by the
 * test.
 */
#include "tests/support/speech_recogniser.h"

#include "scripts/speech_module/ask_qola.h"
#include "scripts/speech_module/speech_model_folder.h"
#include "scripts/tools/config.h"

namespace zv::test {

void use_recogniser(std::function<std::unique_ptr<AudioSource>()> microphone) {
    const SpeechModelFiles files{speech_model_folder(), vosk_library_path()};
    set_recogniser_factory([files, microphone] {
        // Read each time a recogniser is built, so a changed pause reaches the next one, while the
        // model files stay as they were at the call.
        const double pause = Config().get_data("modules/speech/dictation_pause").as_float();
        return std::make_shared<Ask_QOLA>(microphone(), [files, pause](int samplerate) {
            return open_speech_engine(files, samplerate, pause);
        });
    });
}

void use_recogniser_without_microphone() {
    use_recogniser([] { return std::make_unique<NoMicrophone>(); });
}

}  // namespace zv::test
