#pragma once
// Base of every data-file editor: loads one JSON file of the data folder, hands out values by
// slash-separated key paths, replaces values of existing keys, adds dict entries and writes the
// whole file back on `save`. Every operation holds the editor's lock, so one editor may be used
// from several threads (containers handed out are shared and are not guarded once out).
#include <mutex>
#include <string>
#include <vector>

#include "scripts/platform/file_replace.h"
#include "scripts/tools/value.h"

namespace zv {

// The data folder: by default the folder "data" beside the executable. `set_data_folder` is the
// one seam that points the program (and tests) elsewhere; the next `Config()` then reads
// config.json from the new folder. Editors built earlier keep their own file.
std::string get_data_folder();
void set_data_folder(const std::string& path);
// Counts calls of set_data_folder (lets holders of loaded data notice a change of folder).
unsigned data_folder_generation();
// The default data folder, computed from the place of the executable.
std::string get_data_path();

// What JSON arrays become when a file is loaded: lists (Keep), tuples or sets.
enum class IterType { Keep, Tuple, Set };

class JSONEditor {
public:
    static constexpr int INDENT_AMOUNT = 4;
    static constexpr const char* FILE_NOT_FOUND = "Missing data file: ";
    static constexpr const char* PATH_DOES_NOT_EXIST = "JSON path does not exist";
    static constexpr const char* ILLEGAL_UPDATE =
        "Cannot update as path leads to a JSONobject, not an attribute. To change an entire JSON object, you "
        "need to do it manually: ";
    // Keys whose dict value `update` may replace whole.
    static const std::vector<std::string>& UPDATABLE_DICTS();

    // `file_name` is a plain file name ending in ".json" within the data folder.
    explicit JSONEditor(const std::string& file_name, IterType iter_type = IterType::Keep);
    virtual ~JSONEditor() = default;
    JSONEditor(const JSONEditor&) = delete;
    JSONEditor& operator=(const JSONEditor&) = delete;

    // Full path of the editor's file.
    const std::string& path() const { return path_; }

    // The held document itself (shared, not a copy).
    Value get_all_data();
    // The value stored at a key path (containers shared); KeyError "JSON path does not exist".
    Value get_data(const std::string& path);
    // Replaces the value at an existing key path. Text is converted (`_to_correct_type`); any
    // other value is stored as a deep copy. A missing path leaves the tree untouched.
    void update(const std::string& path, const Value& val);
    // Sets `key` in the dict at `path` ("" is the root); `val` is stored as given.
    void add(const std::string& path, const Value& val, const std::string& key);
    // Writes the whole document; the old file is replaced atomically, never left half-written.
    // A file that is a symbolic link is written through to the file it names. Temporaries that
    // a save killed half-way left behind are removed at the next load or save.
    virtual void save();
    // Runs `fn` holding the editor's lock, so what it reads of the tree no write can change
    // meanwhile.
    template <class F>
    auto locked(F&& fn) {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        return fn();
    }

    static std::vector<std::string> split_path(const std::string& path);
    // The dict in `tree` that holds the last component of `path` (split), which it must have;
    // KeyError PATH_DOES_NOT_EXIST otherwise.
    static Value holder_in(const Value& tree, const std::vector<std::string>& path);
    static Value _to_correct_type(const Value& val);
    // `key_path` is where `data` lies, for the message when an array cannot become a set.
    static Value _to_iter(const Value& data, IterType iter_type, const std::string& key_path = "");

protected:
    void _read_data();
    // The dict that holds the last component (the root for no components).
    Value _traverse_json(const std::vector<std::string>& path, const Value* current_obj = nullptr);
    void _update(Value& obj, const std::string& key, const Value& val);
    // Writes all of `text` to the temporary file through `write`; throws on failure.
    virtual void write_file(const platform::FileSink& write, const std::string& text);

    mutable std::recursive_mutex mutex_;
    std::string path_;
    IterType iter_type_;
    Value data_;
};

}  // namespace zv
