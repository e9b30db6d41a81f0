#include "scripts/speech_module/vosk_engine.h"

#include <dlfcn.h>

#include <algorithm>
#include <map>
#include <mutex>

#include "scripts/core/errors.h"
#include "scripts/tools/json_editors/json_text.h"

namespace zv {

// The functions of libvosk.so that the engine calls, with their C signatures.
struct VoskEngine::Api {
    void (*set_log_level)(int) = nullptr;
    void* (*model_new)(const char* path) = nullptr;
    void (*model_free)(void* model) = nullptr;
    void* (*recognizer_new)(void* model, float samplerate) = nullptr;
    void (*recognizer_free)(void* recognizer) = nullptr;
    // 1: the data completed an utterance, 0: not yet, -1: failure.
    int (*recognizer_accept_waveform)(void* recognizer, const char* data, int length) = nullptr;
    const char* (*recognizer_result)(void* recognizer) = nullptr;
    const char* (*recognizer_final_result)(void* recognizer) = nullptr;
    void (*recognizer_reset)(void* recognizer) = nullptr;
};

namespace {

template <class F>
void bind(void* library, const std::string& path, const char* name, F& function) {
    function = reinterpret_cast<F>(dlsym(library, name));
    if (!function) throw RuntimeError("[Speech Module] " + path + " has no function " + name);
}

// The library stays loaded for the rest of the process once it loaded: its threads and static
// objects may outlive any one recogniser.
const VoskEngine::Api& load_api(const std::string& path) {
    static std::mutex mutex;
    static std::map<std::string, VoskEngine::Api> loaded;
    std::lock_guard lock(mutex);
    if (auto it = loaded.find(path); it != loaded.end()) return it->second;
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* why = dlerror();
        throw RuntimeError("[Speech Module] cannot load " + path + ": " + (why ? why : "unknown error"));
    }
    VoskEngine::Api api;
    try {
        bind(library, path, "vosk_set_log_level", api.set_log_level);
        bind(library, path, "vosk_model_new", api.model_new);
        bind(library, path, "vosk_model_free", api.model_free);
        bind(library, path, "vosk_recognizer_new", api.recognizer_new);
        bind(library, path, "vosk_recognizer_free", api.recognizer_free);
        bind(library, path, "vosk_recognizer_accept_waveform", api.recognizer_accept_waveform);
        bind(library, path, "vosk_recognizer_result", api.recognizer_result);
        bind(library, path, "vosk_recognizer_final_result", api.recognizer_final_result);
        bind(library, path, "vosk_recognizer_reset", api.recognizer_reset);
    } catch (...) {
        dlclose(library);
        throw;
    }
    // Below its errors too: a model it cannot load gets the program's own message. Failed
    // assertions, which end the process, still show.
    api.set_log_level(-3);
    return loaded.emplace(path, api).first->second;
}

}  // namespace

VoskEngine::VoskEngine(const std::string& library, const std::string& folder) : _api(load_api(library)) {
    _model = _api.model_new(folder.c_str());
    if (!_model) throw RuntimeError("[Speech Module] Vosk cannot load a speech model from " + folder);
    _recogniser = _api.recognizer_new(_model, static_cast<float>(kRate));
    if (!_recogniser) {
        _api.model_free(_model);
        throw RuntimeError("[Speech Module] Vosk cannot build a recogniser at " + std::to_string(kRate) + " Hz");
    }
}

VoskEngine::~VoskEngine() {
    if (_dictation) _api.recognizer_free(_dictation);
    _api.recognizer_free(_recogniser);
    _api.model_free(_model);
}

namespace {
std::string text_of(const char* json) {
    if (!json) throw RuntimeError("[Speech Module] Vosk returned no result");
    return json;
}

// The phrase of a result: its member "text", "" when it has none.
std::string phrase_of(const std::string& json) {
    const Value result = json_loads(json);
    if (!result.is_dict() || !result.as_dict().contains(Value("text"))) return "";
    const Value& value = result.as_dict().at(Value("text"));
    return value.is_text() ? value.as_text() : "";
}

void join(std::string& to, const std::string& more) {
    if (!more.empty()) to = to.empty() ? more : to + " " + more;
}

// What Vosk measures of a stretch: its own words for the whole of it, a command only when they are
// one. The free decode stands in for the check's other measures.
class VoskFit : public StretchFit {
public:
    VoskFit(std::string command, size_t frames) : _command(std::move(command)), _frames(frames) {}
    std::string command() override { return _command; }
    std::vector<char> word_frames() override { return std::vector<char>(_frames, _command.empty() ? 0 : 1); }

private:
    std::string _command;
    size_t _frames;
};
}  // namespace

std::string VoskEngine::_decode(void* recogniser, const short* audio, size_t count) {
    std::string words;
    if (count) {
        const int done = _api.recognizer_accept_waveform(recogniser, reinterpret_cast<const char*>(audio),
                                                         static_cast<int>(count * sizeof(short)));
        if (done < 0) throw RuntimeError("[Speech Module] Vosk failed to process audio");
        // Vosk ended an utterance of its own inside the audio.
        if (done == 1) join(words, phrase_of(text_of(_api.recognizer_result(recogniser))));
    }
    return words;
}

std::unique_ptr<StretchFit> VoskEngine::fit(const short* audio, size_t count) {
    _api.recognizer_reset(_recogniser);
    std::string words = _decode(_recogniser, audio, count);
    join(words, phrase_of(text_of(_api.recognizer_final_result(_recogniser))));
    const bool is_command = std::find(_commands.begin(), _commands.end(), words) != _commands.end();
    return std::make_unique<VoskFit>(is_command ? words : "", count / (kRate / 100));
}

void VoskEngine::set_dictation(bool on) {
    if (on == (_dictation != nullptr)) return;
    _piece.clear();
    if (!on) {
        _api.recognizer_free(_dictation);
        _dictation = nullptr;
        return;
    }
    _dictation = _api.recognizer_new(_model, static_cast<float>(kRate));
    if (!_dictation) throw RuntimeError("[Speech Module] Vosk cannot build a recogniser at " + std::to_string(kRate) + " Hz");
}

void VoskEngine::dictate(const short* audio, size_t count) {
    if (_dictation) join(_piece, _decode(_dictation, audio, count));
}

std::string VoskEngine::end_piece() {
    if (!_dictation) return "";
    std::string words = std::move(_piece);
    _piece.clear();
    join(words, phrase_of(text_of(_api.recognizer_final_result(_dictation))));
    _api.recognizer_reset(_dictation);
    return words;
}

}  // namespace zv
