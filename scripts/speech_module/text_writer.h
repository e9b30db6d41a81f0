#pragma once
// What dictation needs of the speech recogniser: a process-wide recogniser thread that types
// every final phrase into the connected text writer.
#include <functional>
#include <memory>
#include <string>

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
};

// The process-wide recogniser, created on the first request by the installed factory (the
// speech module installs the real one; tests install fakes). RuntimeError when none is
// installed.
std::shared_ptr<Recogniser> ask_qola();
using RecogniserFactory = std::function<std::shared_ptr<Recogniser>()>;
// Installs the factory and forgets any recogniser made by the previous one.
void set_recogniser_factory(RecogniserFactory factory);

}  // namespace zv
