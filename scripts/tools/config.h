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
    // KeyError "JSON path does not exist" when absent.
    Value get_data(const std::string& key) const { return editor_->get_data(key); }
    ConfigEditor& get_editor() const { return *editor_; }

private:
    std::shared_ptr<ConfigEditor> editor_;
};

}  // namespace zv
