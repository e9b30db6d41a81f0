#include "scripts/speech_module/ask_qola.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include "scripts/core/errors.h"
#include "scripts/tools/json_editors/json_text.h"

namespace zv {

namespace {
// How long one step waits for audio: bounds how long a stopping thread keeps running when the
// microphone has gone quiet.
constexpr auto kBlockWait = std::chrono::milliseconds(200);

// The microphone is missing or failed: spoken phrases are off until the next start.
struct AudioOff : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string in_seconds(std::chrono::milliseconds time) {
    std::ostringstream text;
    text << static_cast<double>(time.count()) / 1000 << " s";
    return text.str();
}
}  // namespace

// Lets the callbacks of one stream reach the recogniser until it is shut: a stream that opens
// after its run gave up waiting for it feeds nothing.
class Ask_QOLA::Gate {
public:
    explicit Gate(Ask_QOLA* to) : _to(to) {}
    template <class F>
    void pass(F&& f) {
        std::lock_guard lock(_mutex);
        if (_to) f(*_to);
    }
    void shut() {
        std::lock_guard lock(_mutex);
        _to = nullptr;
    }

private:
    std::mutex _mutex;
    Ask_QOLA* _to;
};

Ask_QOLA::Ask_QOLA(std::unique_ptr<AudioSource> audio, EngineFactory make_engine, AudioTimes times)
    : _times(times), _audio(std::move(audio), times.device_answer), _make_engine(std::move(make_engine)) {
    // Without a device that answers, the engine takes a rate of its own; the run that finds a
    // device of another rate builds it anew.
    auto rate = std::make_shared<std::optional<int>>();
    bool answered = false;
    try {
        answered = _audio.run([rate](AudioSource& source) { *rate = source.find(); });
    } catch (const std::exception&) {
        // The run that looks again says what is wrong.
    }
    _samplerate = answered && *rate ? **rate : kRateWithoutDevice;
    _recogniser = _make_engine(_samplerate);
}

size_t Ask_QOLA::block_frames(int samplerate) {
    return std::max<size_t>(1, static_cast<size_t>(std::lround(samplerate * kBlockSeconds)));
}

Ask_QOLA::~Ask_QOLA() {
    {
        std::lock_guard lock(_q_mutex);
        _is_running = false;
        _closing = true;
    }
    _q_ready.notify_all();
    if (_thread.joinable()) _thread.join();
}

bool Ask_QOLA::get_is_running() { return _is_running; }

void Ask_QOLA::start() {
    std::lock_guard start_lock(_start_mutex);
    if (_is_running) return;
    // Nothing heard before this run counts: a command left from an earlier mode must not fire.
    {
        std::lock_guard lock(_mutex);
        _current_phrase.clear();
        _final_unread = false;
    }
    {
        std::lock_guard lock(_q_mutex);
        _q.clear();
        ++_run_id;
        _is_running = true;
    }
    _q_ready.notify_all();
    // The thread lives as long as the recogniser; a stopping run (one still decoding, or a device
    // slow to close) delays the next run, never the caller.
    if (!_thread.joinable()) _thread = std::thread(&Ask_QOLA::_thread_main, this);
}

void Ask_QOLA::end() {
    {
        std::lock_guard lock(_q_mutex);
        _is_running = false;
    }
    _q_ready.notify_all();
}

bool Ask_QOLA::_wanted(unsigned run) {
    std::lock_guard lock(_q_mutex);
    return _is_running && _run_id == run;
}

void Ask_QOLA::_thread_main() {
    unsigned done = 0;
    while (true) {
        unsigned run = 0;
        {
            std::unique_lock lock(_q_mutex);
            _q_ready.wait(lock, [&] { return _closing || (_is_running && _run_id != done); });
            if (_closing) return;
            run = done = _run_id;
        }
        _run(run);
    }
}

void Ask_QOLA::connect_to_writer(std::shared_ptr<TextWriter> writer) {
    std::lock_guard lock(_mutex);
    // The command just heard switched dictation on: while dictating it would do nothing, so it
    // does not compete with the commands that do (it is "start dictation" beside "stop dictation").
    if (!_writer) _dictation_starter = _read_command;
    _writer = std::move(writer);
}

void Ask_QOLA::disconnect_from_writer() {
    std::lock_guard lock(_mutex);
    _writer.reset();
    _dictation_starter.clear();
}

std::string Ask_QOLA::current_phrase() {
    std::lock_guard lock(_mutex);
    _final_unread = false;
    if (!_current_phrase.empty()) _read_command = _current_phrase;
    return _current_phrase;
}

void Ask_QOLA::set_commands(std::vector<std::string> commands) {
    std::lock_guard lock(_mutex);
    _commands = std::move(commands);
}

void Ask_QOLA::check_command(const std::string& command) {
    std::shared_ptr<SpeechEngine> engine;
    {
        std::lock_guard lock(_mutex);
        engine = _recogniser;
    }
    engine->check_command(command);
}

void Ask_QOLA::_callback(const short* samples, size_t count, const std::string& status) {
    if (!status.empty()) std::cerr << status << std::endl;
    {
        std::lock_guard lock(_q_mutex);
        _q.emplace_back(samples, samples + count);
        _last_block = std::chrono::steady_clock::now();
    }
    _q_ready.notify_one();
}

void Ask_QOLA::_audio_stopped(const std::string& reason) {
    {
        std::lock_guard lock(_q_mutex);
        _audio_lost = reason;
    }
    _q_ready.notify_all();
}

void Ask_QOLA::_apply_commands() {
    std::vector<std::string> wanted;
    bool dictating = false;
    {
        std::lock_guard lock(_mutex);
        wanted = _commands;
        dictating = static_cast<bool>(_writer);
        if (dictating) std::erase(wanted, _dictation_starter);
    }
    if (_applied_commands != wanted) {
        _recogniser->set_commands(wanted);
        _applied_commands = std::move(wanted);
    }
    if (_applied_dictation != dictating) {
        _recogniser->set_dictation(dictating);
        _applied_dictation = dictating;
    }
}

std::optional<Value> Ask_QOLA::_get_current_phrase_dict() {
    std::vector<short> block;
    {
        std::unique_lock lock(_q_mutex);
        _q_ready.wait_for(lock, kBlockWait, [this] { return !_q.empty() || !_is_running || _audio_lost; });
        if (_q.empty()) {
            if (_audio_lost) throw AudioOff("the microphone stopped: " + *_audio_lost);
            // A stream can hang without an error: a driver waiting for a device that went away.
            if (_streaming && _is_running && std::chrono::steady_clock::now() - _last_block > _times.block_gap)
                throw AudioOff("no sound from the microphone for " + in_seconds(_times.block_gap));
            return std::nullopt;
        }
        block = std::move(_q.front());
        _q.pop_front();
    }
    _apply_commands();
    const bool completed = _recogniser->accept_waveform(block.data(), block.size());
    Value result = json_loads(completed ? _recogniser->result() : _recogniser->partial_result());
    _dictated = completed ? _recogniser->dictated() : "";
    std::lock_guard state_lock(_mutex);
    if (_recogniser->in_speech()) _read_command.clear();
    return result;
}

void Ask_QOLA::_perform_action() {
    const std::optional<Value> result = _get_current_phrase_dict();
    if (!result) return;
    if (!result->is_dict() || result->as_dict().size() != 1)
        throw RuntimeError("[Speech Module] a recognition result must have one member, not " + result->repr());
    const auto& [key, value] = result->as_dict().items().front();
    const std::string phrase = value.is_text() ? value.as_text() : value.str();
    std::shared_ptr<TextWriter> writer;
    {
        std::lock_guard lock(_mutex);
        const bool final = key.is_text() && key.as_text() == "text";
        // A command is heard in the one step that holds its final phrase; a frame loop slower
        // than a block would miss it, so silence after it waits until a frame has read it.
        if (!(_final_unread && phrase.empty())) {
            if (final && !phrase.empty()) _read_command.clear();
            _current_phrase = phrase;
            _final_unread = final && !phrase.empty();
        }
        if (!final || !_writer || _dictated.empty()) return;
        writer = _writer;
    }
    writer->type_write(_dictated);
}

std::string Ask_QOLA::_open_stream(const std::shared_ptr<Gate>& gate, bool& answered, unsigned run) {
    const auto ended = [this, run] { return !_wanted(run); };
    // The audio library's refusals and a device that does not answer turn the phrases off.
    const auto call = [&](const AudioCalls::Call& what, const std::string& late) -> std::optional<std::string> {
        try {
            if (_audio.run(what, ended)) return std::nullopt;
        } catch (const std::exception& e) {
            return e.what();
        }
        answered = false;
        return ended() ? "" : "the microphone did not " + late + " within " + in_seconds(_times.device_answer);
    };
    auto rate = std::make_shared<std::optional<int>>();
    if (auto off = call([rate](AudioSource& source) { *rate = source.find(); }, "answer")) return *off;
    if (!*rate) return "there is no microphone";
    if (**rate != _samplerate) {
        std::shared_ptr<SpeechEngine> engine;
        try {
            engine = _make_engine(**rate);
        } catch (const std::exception& e) {
            return e.what();
        }
        std::lock_guard lock(_mutex);
        _recogniser = std::move(engine);
        _samplerate = **rate;
        // The new engine knows neither the commands nor that dictation is on.
        _applied_commands.reset();
        _applied_dictation.reset();
    }
    {
        std::lock_guard lock(_q_mutex);
        _audio_lost.reset();
    }
    const int samplerate = _samplerate;
    const auto open = [gate, samplerate](AudioSource& source) {
        source.open(
            samplerate, block_frames(samplerate),
            [gate](const short* samples, size_t count, const std::string& status) {
                gate->pass([&](Ask_QOLA& to) { to._callback(samples, count, status); });
            },
            [gate](const std::string& reason) { gate->pass([&](Ask_QOLA& to) { to._audio_stopped(reason); }); });
    };
    if (auto off = call(open, "open")) return *off;
    std::lock_guard lock(_q_mutex);
    _streaming = true;
    _last_block = std::chrono::steady_clock::now();
    return "";
}

void Ask_QOLA::_run(unsigned run) {
    auto gate = std::make_shared<Gate>(this);
    bool answered = true;
    // Not running any more: the next module or dictation start tries again.
    const auto stopped = [&] {
        std::lock_guard lock(_q_mutex);
        if (_run_id == run) _is_running = false;
    };
    try {
        // A fresh run: audio of the last one's stream, and its unfinished utterance, are gone.
        _recogniser->reset();
        {
            std::lock_guard lock(_q_mutex);
            _q.clear();
        }
        if (const std::string off = _open_stream(gate, answered, run); !off.empty()) throw AudioOff(off);
        while (_wanted(run)) _perform_action();
    } catch (const AudioOff& e) {
        std::cerr << "[Speech Module] Spoken phrases are off: " << e.what() << std::endl;
        stopped();
    } catch (const std::exception& e) {
        std::cerr << "[Speech Module] The recogniser stopped: " << e.what() << std::endl;
        stopped();
    } catch (...) {
        std::cerr << "[Speech Module] The recogniser stopped" << std::endl;
        stopped();
    }
    gate->shut();
    {
        std::lock_guard lock(_q_mutex);
        _streaming = false;
    }
    // A device still busy with a late call closes the stream after it, without us.
    const auto close = [](AudioSource& source) { source.close(); };
    try {
        if (answered)
            _audio.run(close);
        else
            _audio.post(close);
    } catch (const std::exception& e) {
        std::cerr << "[Speech Module] " << e.what() << std::endl;
    }
}

}  // namespace zv
