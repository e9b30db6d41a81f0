#include "scripts/tools/config.h"

#include <mutex>
#include <vector>

#include "scripts/core/errors.h"

namespace zv {

namespace {

std::mutex instance_mutex;
std::shared_ptr<ConfigEditor> instance;
unsigned instance_generation = 0;
// Editors of earlier data folders stay alive: references handed out must not dangle.
std::vector<std::shared_ptr<ConfigEditor>> retired;

template <class T, class Read>
T read_as(const Config& config, const std::string& key, const char* kind, Read read) {
    const Value value = config.get_data(key);
    try {
        return read(value);
    } catch (const TypeError&) {
        throw TypeError({key, " must be " + std::string(kind) + ", not ", value.repr()});
    }
}

}  // namespace

Config::Config() {
    std::lock_guard<std::mutex> lock(instance_mutex);
    unsigned gen = data_folder_generation();
    if (instance && instance_generation != gen) {
        retired.push_back(std::move(instance));
        instance.reset();
    }
    if (!instance) {
        instance = std::make_shared<ConfigEditor>();
        instance_generation = gen;
    }
    editor_ = instance;
}

Value Config::get_data(const std::string& key) const {
    try {
        return editor_->get_data(key);
    } catch (const KeyError& e) {
        throw KeyError({std::string(e.what()) + ": ", key});
    }
}

Value Config::get_data_copy(const std::string& key) const {
    return editor_->locked([&] { return get_data(key).deep_copy(); });
}

double Config::get_number(const std::string& key) const {
    return read_as<double>(*this, key, "a number", [](const Value& v) { return v.as_float(); });
}

int64_t Config::get_int(const std::string& key) const {
    return read_as<int64_t>(*this, key, "a whole number", [](const Value& v) { return v.as_int(); });
}

double Config::get_seconds(const std::string& key) const {
    const double seconds = get_number(key);
    if (!(seconds >= 0 && seconds <= 1))
        throw ValueError({"\"" + key + "\" must be seconds from 0 to 1, not " + Value(seconds).repr()});
    return seconds;
}

std::string Config::get_text(const std::string& key) const {
    return read_as<std::string>(*this, key, "text", [](const Value& v) { return v.as_text(); });
}

}  // namespace zv
