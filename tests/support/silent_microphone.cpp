/*
 * Installs a recogniser factory that joins a SilentMicrophone to the real speech engine.
 */
#include "tests/support/silent_microphone.h"

#include "scripts/speech_module/ask_qola.h"
#include "scripts/speech_module/speech_model_folder.h"

namespace zv::test {

void use_silent_recogniser() {
    // Looked up now and captured by value, so later settings changes do not alter these paths.
    const SpeechModelFiles files{speech_model_folder(), vosk_library_path()};
    set_recogniser_factory([files] {
        return std::make_shared<Ask_QOLA>(std::make_unique<SilentMicrophone>(),
                                          [files](int samplerate) { return open_speech_engine(files, samplerate); });
    });
}

}  // namespace zv::test
