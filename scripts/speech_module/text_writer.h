#pragma once
// The process-wide speech recogniser as its users see it: dictation connects a text writer that
// receives every final phrase; the speech input module reads the phrase heard so far and tells
// the recogniser the voice commands it listens for.
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zv {

class TextWriter {
public:
    virtual ~TextWriter() = default;
    // Called on the recogniser's thread with one final phrase.
    virtual void type_write(const std::string& phrase) = 0;
};

class Recogniser {
public:
    virtual ~Recogniser() = default;
    virtual bool get_is_running() = 0;
    // Starts the recogniser's thread; callers call it only when it is not running.
    virtual void start() = 0;
    virtual void end() = 0;
    virtual void connect_to_writer(std::shared_ptr<TextWriter> writer) = 0;
    virtual void disconnect_from_writer() = 0;
    // What the speech module needs; dictation-only stand-ins may keep these defaults.
    // The latest result's phrase, partial or final; "" before any.
    virtual std::string current_phrase() { return ""; }
    // The voice commands in use; the recogniser listens for them, also while a writer is connected.
    virtual void set_commands(std::vector<std::string>) {}
    // ValueError naming what the recogniser cannot hear in a voice command.
    virtual void check_command(const std::string&) {}
};

// The process-wide recogniser, created on the first request by the installed factory (the
// speech module installs the real one; tests install fakes). RuntimeError when none is
// installed.
std::shared_ptr<Recogniser> ask_qola();
using RecogniserFactory = std::function<std::shared_ptr<Recogniser>()>;
// Installs the factory and forgets any recogniser made by the previous one.
void set_recogniser_factory(RecogniserFactory factory);

}  // namespace zv
