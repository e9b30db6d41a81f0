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

VoskEngine::VoskEngine(const std::string& library, const std::string& folder, int samplerate, double dictation_pause)
    : _api(load_api(library)), _pause(static_cast<size_t>(dictation_pause * samplerate)) {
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

namespace {
std::string text_of(const char* json) {
    if (!json) throw RuntimeError("[Speech Module] Vosk returned no result");
    return json;
}

// The phrase of a result: its member `name`, "" when it has none.
std::string phrase_of(const std::string& json, const char* name) {
    const Value result = json_loads(json);
    if (!result.is_dict() || !result.as_dict().contains(Value(name))) return "";
    const Value& value = result.as_dict().at(Value(name));
    return value.is_text() ? value.as_text() : "";
}

}  // namespace

bool VoskEngine::accept_waveform(const short* samples, size_t count) {
    _final.clear();
    _dictated.clear();
    const int done = _api.recognizer_accept_waveform(_recogniser, reinterpret_cast<const char*>(samples),
                                                     static_cast<int>(count * sizeof(short)));
    if (done < 0) throw RuntimeError("[Speech Module] Vosk failed to process audio");
    bool completed = false;
    _since_text += count;
    if (done == 1) {
        const std::string text = phrase_of(text_of(_api.recognizer_result(_recogniser)), "text");
        _in_speech = false;
        completed = true;
        // Said on its own: no sentence under way that it could end.
        if (_pending.empty() && std::find(_commands.begin(), _commands.end(), text) != _commands.end()) {
            _final = text;
        } else if (_dictating && !text.empty()) {
            _pending = _pending.empty() ? text : _pending + " " + text;
            _since_text = 0;
            completed = false;
        }
    } else {
        _in_speech = !phrase_of(text_of(_api.recognizer_partial_result(_recogniser)), "partial").empty();
    }
    if (!_pending.empty() && !_in_speech && _since_text >= _pause) {
        _dictated = std::move(_pending);
        _pending.clear();
        completed = true;
    }
    return completed;
}

std::string VoskEngine::result() { return result_json("text", _final); }

// Words heard so far may still turn out to open a sentence: the phrase is known at its end.
std::string VoskEngine::partial_result() { return result_json("partial", ""); }

void VoskEngine::set_dictation(bool on) {
    _dictating = on;
    if (!on) _pending.clear();
}

void VoskEngine::reset() {
    _api.recognizer_reset(_recogniser);
    _final.clear();
    _dictated.clear();
    _pending.clear();
    _in_speech = false;
}

}  // namespace zv
