#pragma once
// The input module "speech": tracker "speech", whose primitives are the voice commands of the
// gestures in use. The module keeps the recogniser listening for exactly those commands.
#include "scripts/core/module.h"

namespace zv {

class SpeechLandmarkDetector;

class SpeechModule : public Module {
public:
    SpeechModule();
    // The kind shared by every speech module; usable before any instance exists.
    static ModuleKind& kind();
    // Resets the tracker and ends the recogniser: no gesture listens any more.
    void reset() override;
    // Whether the recogniser listens: not without a microphone, nor after it failed.
    bool hears() const;

protected:
    void _used_primitives_changed() override;

private:
    SpeechLandmarkDetector& _detector() const;
};

}  // namespace zv
