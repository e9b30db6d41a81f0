/*
 * Builds the recognition chain for a model folder: a decoder chosen by the folder's contents,
 * owned by a phrase segmenter.
 */
#include "scripts/speech_module/speech_engine.h"

#include "scripts/speech_module/phrase_segmenter.h"
#include "scripts/speech_module/pocketsphinx_engine.h"
#include "scripts/speech_module/vosk_engine.h"
#include "scripts/tools/json_editors/json_text.h"

namespace zv {

// Only the value goes through json_append_string; the name is copied as it stands, so it must need
// no escaping.
std::string result_json(const char* name, const std::string& value) {
    std::string out = "{\"";
    out += name;
    out += "\": ";
    json_append_string(out, value);
    return out + "}";
}

std::unique_ptr<SpeechDecoder> open_speech_decoder(const SpeechModelFiles& files) {
    // When the model's files are found but fail to load, the exception passes to the caller and
    // Vosk is not tried.
    if (auto model = find_pocketsphinx_model(files.folder)) return std::make_unique<PocketSphinxEngine>(*model);
    return std::make_unique<VoskEngine>(files.vosk_library, files.folder);
}

std::unique_ptr<SpeechEngine> open_speech_engine(const SpeechModelFiles& files, int samplerate, double dictation_pause) {
    return std::make_unique<PhraseSegmenter>(open_speech_decoder(files), samplerate, dictation_pause);
}

}  // namespace zv
