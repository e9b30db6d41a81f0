#include "scripts/speech_module/vosk_engine.h"

#include <dlfcn.h>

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
    const char* (*recognizer_partial_result)(void* recognizer) = nullptr;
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
        bind(library, path, "vosk_recognizer_partial_result", api.recognizer_partial_result);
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

VoskEngine::VoskEngine(const std::string& library, const std::string& folder, int samplerate)
    : _api(load_api(library)) {
    _model = _api.model_new(folder.c_str());
    if (!_model) throw RuntimeError("[Speech Module] Vosk cannot load a speech model from " + folder);
    _recogniser = _api.recognizer_new(_model, static_cast<float>(samplerate));
    if (!_recogniser) {
        _api.model_free(_model);
        throw RuntimeError("[Speech Module] Vosk cannot build a recogniser at " + std::to_string(samplerate) + " Hz");
    }
}

VoskEngine::~VoskEngine() {
    _api.recognizer_free(_recogniser);
    _api.model_free(_model);
}

bool VoskEngine::accept_waveform(const short* samples, size_t count) {
    const int done = _api.recognizer_accept_waveform(_recogniser, reinterpret_cast<const char*>(samples),
                                                     static_cast<int>(count * sizeof(short)));
    if (done < 0) throw RuntimeError("[Speech Module] Vosk failed to process audio");
    return done == 1;
}

namespace {
std::string text_of(const char* json) {
    if (!json) throw RuntimeError("[Speech Module] Vosk returned no result");
    return json;
}

// The phrase of a one-member result, "" when it has another shape (the recogniser reports that).
std::string phrase_of(const std::string& json) {
    const Value result = json_loads(json);
    if (!result.is_dict() || result.as_dict().size() != 1) return "";
    const Value& value = result.as_dict().items().front().second;
    return value.is_text() ? value.as_text() : "";
}
}  // namespace

std::string VoskEngine::result() {
    std::string json = text_of(_api.recognizer_result(_recogniser));
    _final = phrase_of(json);
    _in_speech = false;
    return json;
}

std::string VoskEngine::partial_result() {
    std::string json = text_of(_api.recognizer_partial_result(_recogniser));
    _in_speech = !phrase_of(json).empty();
    return json;
}

std::string VoskEngine::dictated() {
    for (const auto& command : _commands)
        if (_final.find(command) != std::string::npos) return "";
    return _final;
}

void VoskEngine::reset() {
    _api.recognizer_reset(_recogniser);
    _final.clear();
    _in_speech = false;
}

}  // namespace zv
