#include "scripts/speech_module/phrase_segmenter.h"

#include <algorithm>
#include <cmath>

#include "scripts/core/errors.h"

namespace zv {

namespace {
constexpr size_t kFrame = SpeechDecoder::kRate / 100;  // 10 ms
// Audio kept before the detector notices speech, in frames: it notices a soft start late.
constexpr int kLeadFrames = 40;

void join(std::string& to, const std::string& more) {
    if (!more.empty()) to = to.empty() ? more : to + " " + more;
}
}  // namespace

PhraseSegmenter::PhraseSegmenter(std::unique_ptr<SpeechDecoder> decoder, int samplerate, double dictation_pause)
    : _decoder(std::move(decoder)),
      _line_pause(static_cast<int>(std::lround(dictation_pause * 100))),
      _resampler((samplerate > 0 ? samplerate : SpeechDecoder::kRate), SpeechDecoder::kRate),
      _detector(kFrame) {
    if (samplerate <= 0) throw RuntimeError("[Speech Module] no microphone has a rate of " + std::to_string(samplerate) + " Hz");
}

void PhraseSegmenter::set_commands(const std::vector<std::string>& commands) {
    if (commands == _commands) return;
    for (const auto& command : commands) _decoder->check_command(command);
    _decoder->set_commands(commands);
    _commands = commands;
    // A stretch checked against the commands before is checked again against these.
    _early.reset();
}

void PhraseSegmenter::set_dictation(bool on) {
    if (on == _dictating) return;
    if (!on && _piece_open) _decoder->end_piece();
    _piece_open = false;
    _line.clear();
    _decoder->set_dictation(on);
    _dictating = on;
    _detector.set_dictating(on);
    // A stretch under way is dictated from its beginning.
    if (on && _in_stretch) _feed_piece(_stretch.data(), _stretch.size());
}

void PhraseSegmenter::_feed_piece(const short* audio, size_t count) {
    _decoder->dictate(audio, count);
    _piece_open = true;
}

CommandVerdict PhraseSegmenter::_check_stretch() {
    if (_commands.empty()) {
        CommandVerdict none;
        none.why = "no commands in use";
        return none;
    }
    CommandVerdict verdict;
    if (const auto level = command_check::loud_level(_levels, _speech);
        !level || !command_check::from_the_user(*level, _user_level(), verdict))
        return verdict;
    const std::unique_ptr<StretchFit> fit = _decoder->fit(_stretch.data(), _stretch.size());
    return command_check::judge(*fit, _speech, _levels);
}

void PhraseSegmenter::_begin_stretch() {
    _alone = _quiet >= kPauseBefore;
    _pause_before = _quiet;
    // The lead-in: quiet before the detector noticed, never the end of the stretch before.
    const size_t recent_frames = _recent.size() / kFrame;
    const size_t lead = std::min({static_cast<size_t>(kLeadFrames), static_cast<size_t>(std::max(0, _quiet - 1)),
                                  recent_frames - 1});
    _stretch.assign(_recent.end() - static_cast<long>((lead + 1) * kFrame), _recent.end());
    _speech.assign(lead, 0);
    _speech.push_back(1);
    _levels.assign(_recent_levels.end() - static_cast<long>(lead + 1), _recent_levels.end());
    _in_stretch = true;
    _quiet = 0;
    _top = _detector.level() - kPeakToLoud;
    _stretch_frames = static_cast<int>(lead + 1);
    _early.reset();
    if (!_line_open) {
        _line_open = true;
        _line_frames = 0;
    }
    if (!_dictating) return;
    // A stretch said after a breath begins a piece of its own: if it is a command, the piece goes
    // and the pieces before it are the line.
    if (_alone && _piece_open) {
        join(_line, _decoder->end_piece());
        _piece_open = false;
    }
    if (_piece_open)
        _feed_piece(_stretch.data() + _stretch.size() - kFrame, kFrame);
    else
        _feed_piece(_stretch.data(), _stretch.size());
}

std::optional<double> PhraseSegmenter::_user_level() {
    while (!_stretch_levels.empty() && _stretch_levels.front().first < _clock - command_check::kUserMemory)
        _stretch_levels.pop_front();
    if (_stretch_levels.empty()) return std::nullopt;
    double loudest = _stretch_levels.front().second;
    for (const auto& [at, level] : _stretch_levels) loudest = std::max(loudest, level);
    return loudest;
}

void PhraseSegmenter::_end_stretch(bool pause_after) {
    _in_stretch = false;
    const bool may_be_command = pause_after && _may_be_command();
    CommandVerdict check;
    if (may_be_command) check = _early ? *_early : _check_stretch();
    // A stretch long enough to be speech tells how loud its speaker is, after its own check.
    if (_stretch_frames >= kMinCommandFrames)
        if (const auto level = command_check::loud_level(_levels, _speech)) _stretch_levels.emplace_back(_clock, *level);
    if (may_be_command) {
        _early.reset();
        if (!check.command.empty()) {
            _end_line(check.command);
            return;
        }
    }
    if (_dictating && _line_frames >= kLongLine) _end_line("");
}

void PhraseSegmenter::_end_line(const std::string& command) {
    std::string text = std::move(_line);
    _line.clear();
    if (_piece_open) {
        const std::string piece = _decoder->end_piece();
        if (command.empty()) join(text, piece);
        _piece_open = false;
    }
    _line_open = false;
    _line_frames = 0;
    join(_final, command);
    if (_dictating) join(_dictated, text);
    _completed = true;
}

void PhraseSegmenter::_frame(const short* heard, const short* filtered) {
    ++_clock;
    const bool speech = _detector.frame(heard);
    // The choice is made between stretches, so a stretch is decoded alike from end to end.
    if (!_in_stretch && !_piece_open) {
        const std::optional<double> user = _user_level();
        _filtering = user && *user - _detector.background() < kFilteredBelow && _detector.background_spread() < kSteadyRoom;
    }
    const short* frame = _filtering ? filtered : heard;
    _recent.insert(_recent.end(), frame, frame + kFrame);
    _recent_levels.push_back(_detector.level());
    while (_recent.size() > (kLeadFrames + 1) * kFrame) {
        _recent.erase(_recent.begin(), _recent.begin() + kFrame);
        _recent_levels.pop_front();
    }
    if (_line_open) ++_line_frames;
    if (!_in_stretch) {
        if (speech) {
            _begin_stretch();
            return;
        }
        _quiet = std::min(_quiet + 1, 1 << 20);
        _filter.learn_room();
        if (_piece_open) _feed_piece(frame, kFrame);
        if (_line_open && _quiet >= _line_pause) _end_line("");
        return;
    }
    const double level = _detector.level();
    // A voice far louder than the stretch so far begins: the user, over a talker the detector
    // heard. What came before it is quiet to it.
    if (speech && level - kPeakToLoud > _top + kLouderVoice) {
        // The quieter stretch was not followed by a pause: it is no command.
        _quiet = _pause_before + static_cast<int>(_speech.size()) - 1;
        _begin_stretch();
        return;
    }
    _stretch.insert(_stretch.end(), frame, frame + kFrame);
    _speech.push_back(speech);
    _levels.push_back(level);
    if (_piece_open) _feed_piece(frame, kFrame);
    // Speech far below the stretch's own loud frames is another voice or the room: a pause to it.
    if (speech && level > _top - kVoiceRange) {
        if (_dictating && _quiet >= kPauseBefore) {
            _end_stretch(false);
            _begin_stretch();
            return;
        }
        _quiet = 0;
        _top = std::max(_top, level - kPeakToLoud);
        _stretch_frames = static_cast<int>(_speech.size());
        _early.reset();
        return;
    }
    ++_quiet;
    // The check runs once the quiet has lasted kCheckAfter, while the rest of kEndSilence is still
    // arriving, so a command acts as soon as its pause is over, not a check's time later.
    const int end_silence = _dictating ? kDictatedEndSilence : kEndSilence;
    if (_may_be_command() && _quiet == end_silence - kEndSilence + kCheckAfter) _early = _check_stretch();
    if (_quiet >= end_silence) _end_stretch();
}

bool PhraseSegmenter::_may_be_command() const {
    return _alone && _stretch_frames >= kMinCommandFrames && _stretch_frames <= kMaxCommandFrames;
}

bool PhraseSegmenter::accept_waveform(const short* samples, size_t count) {
    _final.clear();
    _dictated.clear();
    _completed = false;
    _resampled.clear();
    _resampler.process(samples, count, _resampled);
    for (const short sample : _resampled) {
        // A faint noise floor under the audio: microphones that gate their noise deliver exact
        // zeros, whose spectrum has no logarithm and throws the cepstral mean far off.
        _noise_state = _noise_state * 1664525u + 1013904223u;
        const double white = (static_cast<double>(_noise_state >> 8) / 16777216.0 - 0.5) * 2;
        _noise_filter[0] = 0.997 * _noise_filter[0] + 0.03 * white;
        _noise_filter[1] = 0.96 * _noise_filter[1] + 0.1 * white;
        _noise_filter[2] = 0.6 * _noise_filter[2] + 0.2 * white;
        const double noise = 30 * (_noise_filter[0] + _noise_filter[1] + _noise_filter[2] + 0.2 * white);
        _piece_samples.push_back(static_cast<short>(std::clamp(std::lround(sample + noise), -32768L, 32767L)));
        if (_piece_samples.size() < kFrame) continue;
        short filtered[kFrame];
        _filter.frame(_piece_samples.data(), filtered);
        _heard.insert(_heard.end(), _piece_samples.begin(), _piece_samples.end());
        _piece_samples.clear();
        if (_heard.size() < (RoomFilter::kDelay + 1) * kFrame) continue;
        short heard[kFrame];
        std::copy(_heard.begin(), _heard.begin() + kFrame, heard);
        _heard.erase(_heard.begin(), _heard.begin() + kFrame);
        _frame(heard, filtered);
    }
    return _completed;
}

std::string PhraseSegmenter::result() { return result_json("text", _final); }

// A phrase is known only once it has been checked as a whole.
std::string PhraseSegmenter::partial_result() { return result_json("partial", ""); }

void PhraseSegmenter::reset() {
    if (_piece_open) _decoder->end_piece();
    _piece_open = false;
    _resampler.reset();
    _detector.reset();
    _filter.reset();
    _heard.clear();
    _filtering = false;
    _recent.clear();
    _recent_levels.clear();
    _levels.clear();
    _stretch.clear();
    _speech.clear();
    _piece_samples.clear();
    _in_stretch = false;
    _quiet = 1 << 20;
    _alone = false;
    _stretch_frames = 0;
    _early.reset();
    _clock = 0;
    _stretch_levels.clear();
    _line_open = false;
    _line_frames = 0;
    _line.clear();
    _completed = false;
    _final.clear();
    _dictated.clear();
    _noise_state = 1;
    std::fill(std::begin(_noise_filter), std::end(_noise_filter), 0.0);
}

}  // namespace zv
