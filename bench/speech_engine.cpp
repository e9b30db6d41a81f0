// One 0.1 s block of speech through the phrase segmenter and PocketSphinx: the command check
// (grammar, free phones, other commands, everyday words) and the general language model of
// dictation. Real time is 100 ms a block.
#include <benchmark/benchmark.h>

#include "scripts/speech_module/phrase_segmenter.h"
#include "scripts/speech_module/pocketsphinx_engine.h"
#include "tests/support/speech_audio.h"

namespace {

constexpr int kRate = 16000;
// One iteration's worth of samples: 1600 / 16000 is 0.1 s.
constexpr size_t kBlock = 1600;

// Built at the first call and kept, so both benchmarks hear the same samples and the speech is
// synthesised once, before a timed loop.
const zv::test::Samples& audio() {
    static const zv::test::Samples samples = [] {
        zv::test::Samples a = zv::test::silence(0.5, kRate);
        for (const char* text : {"next mode", "scroll down please", "the weather is nice today", "left click"}) {
            zv::test::append(a, zv::test::spoken(text, kRate));
            zv::test::append(a, zv::test::silence(1.0, kRate));
        }
        return a;
    }();
    return samples;
}

// The engine is made and set up before the loop, so loading the model does not count in the block
// time.
void run(benchmark::State& state, const std::vector<std::string>& commands, bool dictating) {
    zv::PhraseSegmenter engine(
        std::make_unique<zv::PocketSphinxEngine>(*zv::find_pocketsphinx_model("/usr/share/pocketsphinx/model/en-us")), kRate,
        1.0);
    engine.set_commands(commands);
    engine.set_dictation(dictating);
    const auto& a = audio();
    size_t at = 0;
    for (auto _ : state) {
        // Starts over when less than a full block is left, so a shorter tail is skipped. With 4000
        // samples, blocks start at 0 and 1600, then at 0 again.
        if (at + kBlock > a.size()) at = 0;
        const bool done = engine.accept_waveform(a.data() + at, kBlock);
        // Fetching the text is part of the measured cost: the full result once a phrase has ended,
        // otherwise the partial one.
        benchmark::DoNotOptimize(done ? engine.result() : engine.partial_result());
        at += kBlock;
    }
}

void BM_CommandGrammarBlock(benchmark::State& state) {
    run(state, {"next mode", "previous mode", "scroll up", "scroll down", "left click", "right click"}, false);
}
void BM_DictationBlock(benchmark::State& state) { run(state, {"stop dictation"}, true); }

BENCHMARK(BM_CommandGrammarBlock)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_DictationBlock)->Unit(benchmark::kMillisecond)->MinTime(3);

}  // namespace
