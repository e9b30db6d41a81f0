#pragma once
// The one process-wide access point to config.json. `Config()` is a cheap handle: every handle
// reaches the same shared ConfigEditor, which is loaded on first use (a failed load leaves
// nothing behind, so the next call tries again). After `set_data_folder` the next `Config()`
// loads config.json from the new folder; editors handed out before stay valid.
#include <memory>
#include <string>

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

}  // namespace zv
