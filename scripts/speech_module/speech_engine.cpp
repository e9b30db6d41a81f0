#include "scripts/speech_module/speech_engine.h"

#include "scripts/speech_module/pocketsphinx_engine.h"
#include "scripts/speech_module/vosk_engine.h"

namespace zv {

std::unique_ptr<SpeechEngine> open_speech_engine(const SpeechModelFiles& files, int samplerate, double dictation_pause) {
    if (auto model = find_pocketsphinx_model(files.folder))
        return std::make_unique<PocketSphinxEngine>(*model, samplerate, dictation_pause);
    return std::make_unique<VoskEngine>(files.vosk_library, files.folder, samplerate, dictation_pause);
}

}  // namespace zv
