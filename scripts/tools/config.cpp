/*
 * Gives typed access to the settings tree, either live through one shared editor or through a
 * Settings object that carries its own tree. Both take a key path, fetch the value and pass it to
 * the same converters, so their type errors read alike. Users of settings register a read function
 * that returns a commit: reading checks and prepares, and the commit applies. A thread can swap in
 * other settings for a while, and bindings made meanwhile read from those.
 */
#include "scripts/tools/config.h"

#include <mutex>
#include <vector>

#include "scripts/core/errors.h"

namespace zv {

namespace {

std::mutex instance_mutex;
std::shared_ptr<ConfigEditor> instance;
// The data folder generation that the editor was made for; a different one makes the next Config
// build a new editor.
unsigned instance_generation = 0;
// Editors of earlier data folders stay alive: references handed out must not dangle.
std::vector<std::shared_ptr<ConfigEditor>> retired;

// Per thread, so settings tried out on one thread do not show up in another's reads.
thread_local const Settings* settings_read_here = nullptr;

// `value` is the setting at `key` (named in the errors).
template <class T, class Read>
T read_as(const Value& value, const std::string& key, const char* kind, Read read) {
    // Only a TypeError is reworded to name the key; other exceptions pass through unchanged.
    try {
        return read(value);
    } catch (const TypeError&) {
        throw TypeError({key, " must be " + std::string(kind) + ", not ", value.repr()});
    }
}

double number_of(const Value& value, const std::string& key) {
    return read_as<double>(value, key, "a number", [](const Value& v) { return v.as_float(); });
}

int64_t whole_of(const Value& value, const std::string& key) {
    return read_as<int64_t>(value, key, "a whole number", [](const Value& v) { return v.as_int(); });
}

double seconds_of(const Value& value, const std::string& key) {
    const double seconds = number_of(value, key);
    // Written as a negation so that NaN, which fails both comparisons, is refused as well: 0.25
    // passes, 1.5 and NaN throw.
    if (!(seconds >= 0 && seconds <= 1))
        throw ValueError({"\"" + key + "\" must be seconds from 0 to 1, not " + Value(seconds).repr()});
    return seconds;
}

std::string text_of(const Value& value, const std::string& key) {
    return read_as<std::string>(value, key, "text", [](const Value& v) { return v.as_text(); });
}

// The dict that holds the key path's last component, and that component; KeyError naming the
// key path as `Config::get_data`'s.
std::pair<Value, std::string> holder_of(const Value& tree, const std::string& key) {
    const std::vector<std::string> parts = JSONEditor::split_path(key);
    try {
        return {JSONEditor::holder_in(tree, parts), parts.back()};
    } catch (const KeyError&) {
        throw KeyError({std::string(JSONEditor::PATH_DOES_NOT_EXIST) + ": ", key});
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
    // The lookup and the copy share one locked call, so the tree is not edited between them
    // through the same lock.
    return editor_->locked([&] { return get_data(key).deep_copy(); });
}

double Config::get_number(const std::string& key) const { return number_of(get_data(key), key); }
int64_t Config::get_int(const std::string& key) const { return whole_of(get_data(key), key); }
double Config::get_seconds(const std::string& key) const { return seconds_of(get_data(key), key); }
std::string Config::get_text(const std::string& key) const { return text_of(get_data(key), key); }

Settings::Settings(Value tree) : _tree(std::move(tree)) {}

Settings Settings::current() {
    ConfigEditor& editor = Config().get_editor();
    return Settings(editor.locked([&] { return editor.get_all_data().deep_copy(); }));
}

Settings Settings::reading() {
    // Unlike current(), this makes no deep copy of the editor's tree.
    return settings_read_here ? *settings_read_here : Settings(Config().get_editor().get_all_data());
}

Value Settings::get(const std::string& path) const {
    const auto [holder, key] = holder_of(_tree, path);
    return holder.as_dict().at(Value(key));
}

double Settings::number(const std::string& path) const { return number_of(get(path), path); }
int64_t Settings::whole(const std::string& path) const { return whole_of(get(path), path); }
double Settings::seconds(const std::string& path) const { return seconds_of(get(path), path); }
std::string Settings::text(const std::string& path) const { return text_of(get(path), path); }

Settings Settings::with(const std::string& path, const Value& value) const {
    // The holder found below refers into this tree, so setting through it would change _tree
    // itself without the copy.
    Value tree = _tree.deep_copy();
    auto [holder, key] = holder_of(tree, path);
    holder.as_dict().set(Value(key), value.deep_copy());
    return Settings(std::move(tree));
}

// Keeps a pointer, so the settings must outlive this object. Nested ones restore the previous
// pointer and must end in reverse order, on the same thread.
ReadingSettings::ReadingSettings(const Settings& settings) : _previous(settings_read_here) {
    settings_read_here = &settings;
}

ReadingSettings::~ReadingSettings() { settings_read_here = _previous; }

SettingsCommit SettingsUser::read_settings(const Settings& settings) const {
    std::vector<SettingsCommit> commits;
    commits.reserve(_setting_reads.size());
    // Every read runs before any commit, so one that throws leaves all users' state as it was.
    for (const auto& read : _setting_reads) commits.push_back(read(settings));
    return all_of(std::move(commits));
}

void SettingsUser::_bind_settings(std::function<SettingsCommit(const Settings&)> read) {
    // Applied once before it is remembered: a read that throws here is not registered.
    const SettingsCommit commit = read(Settings::reading());
    if (commit) commit();
    _setting_reads.push_back(std::move(read));
}

SettingsCommit all_of(std::vector<SettingsCommit> commits) {
    // Empty commits are dropped, and when none remain the result is empty too, so callers test it
    // before calling.
    std::erase_if(commits, [](const SettingsCommit& c) { return !c; });
    if (commits.empty()) return {};
    return [commits = std::move(commits)] {
        for (const auto& commit : commits) commit();
    };
}

}  // namespace zv
