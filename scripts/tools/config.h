#pragma once
// The one process-wide access point to config.json. `Config()` is a cheap handle: every handle
// reaches the same shared ConfigEditor, which is loaded on first use (a failed load leaves
// nothing behind, so the next call tries again). After `set_data_folder` the next `Config()`
// loads config.json from the new folder; editors handed out before stay valid.
//
// What a mode builds (its modules, events and handlers) does not read config.json in a frame: it
// reads its settings from a `Settings` snapshot when the mode starts, keeps what it read, and
// reads them again when an edit is saved (`SettingsUser`); the mode controller takes saved edits
// up between frames, all of a mode's parts or none.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "scripts/tools/json_editors/config_editor.h"

namespace zv {

class Config {
public:
    Config();

    // The value at a slash-separated key path (containers are the tree's own);
    // KeyError "JSON path does not exist" and the key path when absent.
    Value get_data(const std::string& key) const;
    // A deep copy of the value, taken under the editor's lock: for threads that read a
    // container while an editor may write into it.
    Value get_data_copy(const std::string& key) const;
    // The setting as a number (int or float), a whole number or text; a TypeError names the
    // key path and the kind expected when the setting holds another kind.
    double get_number(const std::string& key) const;
    int64_t get_int(const std::string& key) const;
    // A duration setting: a number of seconds from 0 to 1; a ValueError names the key otherwise.
    double get_seconds(const std::string& key) const;
    std::string get_text(const std::string& key) const;
    ConfigEditor& get_editor() const { return *editor_; }

private:
    std::shared_ptr<ConfigEditor> editor_;
};

// The settings as they were at one moment: a copy of config.json's tree that nothing changes.
// Its reads are those of `Config`, with the same errors naming the key path.
class Settings {
public:
    // `tree` is taken as it is (not copied): nothing may change it afterwards.
    explicit Settings(Value tree);
    // A copy of the shared settings as they are now, unsaved changes included.
    static Settings current();
    // What a part reads while it is built: the settings a mode start or a take-up reads on this
    // thread (`ReadingSettings`), or else the shared settings themselves (not a copy: what they
    // hand out is theirs, as `Config::get_data`'s).
    static Settings reading();

    Value get(const std::string& path) const;
    double number(const std::string& path) const;
    int64_t whole(const std::string& path) const;
    double seconds(const std::string& path) const;
    std::string text(const std::string& path) const;
    bool flag(const std::string& path) const { return get(path).truthy(); }
    // The same settings with `value` at `path` (which must exist); this snapshot is unchanged.
    Settings with(const std::string& path, const Value& value) const;
    const Value& tree() const { return _tree; }

private:
    Value _tree;
};

// While it lives, the parts built on this thread read `settings` (Settings::reading).
class ReadingSettings {
public:
    explicit ReadingSettings(const Settings& settings);
    ~ReadingSettings();
    ReadingSettings(const ReadingSettings&) = delete;
    ReadingSettings& operator=(const ReadingSettings&) = delete;

private:
    const Settings* _previous;
};

// Puts settings that were read into force; empty when there is nothing to do.
using SettingsCommit = std::function<void()>;

// A part of the running program that keeps values read from the settings (an input module, an
// event, a handler). Each value is read when the part is built and again whenever saved
// settings are taken up; a take-up puts the new values in force only once every part of the
// mode has read its own without an error, so a refused edit changes nothing.
class SettingsUser {
public:
    virtual ~SettingsUser() = default;
    // Reads every kept setting again from `settings`, checking it as when the part was built;
    // throws the first error (which names the key path). Nothing changes until the commit runs.
    virtual SettingsCommit read_settings(const Settings& settings) const;

protected:
    SettingsUser() = default;
    SettingsUser(const SettingsUser&) = delete;
    SettingsUser& operator=(const SettingsUser&) = delete;

    // Sets `member` to `read(Settings::reading())` now, and to `read` of the settings taken up
    // later. `member` belongs to this part.
    template <class T, class Read>
    void _bind_setting(T& member, Read read) {
        member = read(Settings::reading());
        _setting_reads.push_back([&member, read](const Settings& settings) -> SettingsCommit {
            return [&member, value = T(read(settings))] { member = value; };
        });
    }
    // A read whose commit does more than store a value (a smoother given a new window).
    void _bind_settings(std::function<SettingsCommit(const Settings&)> read);

private:
    std::vector<std::function<SettingsCommit(const Settings&)>> _setting_reads;
};

// Runs every commit of `commits` (skipping empty ones).
SettingsCommit all_of(std::vector<SettingsCommit> commits);

}  // namespace zv
