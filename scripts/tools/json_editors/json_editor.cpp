/*
 * Loads a JSON file into a shared value tree, gives access to it by slash-separated paths, and
 * writes it back by replacing the file. Lookups go through `split_path` and `holder_in`, which
 * yield the dict holding the last key, so that a write through this dict changes the tree itself.
 * The tree is guarded by each editor's recursive mutex, which lets locked methods call one
 * another. The data folder is shared by the whole process under a mutex of its own, and an editor
 * fixes its path from it when built.
 */
#include "scripts/tools/json_editors/json_editor.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "scripts/core/errors.h"
#include "scripts/platform/file_replace.h"
#include "scripts/tools/json_editors/json_text.h"
#include "scripts/tools/json_editors/literal.h"

namespace fs = std::filesystem;

namespace zv {

namespace {

// Guards `folder` only; the generation is atomic so that it can be polled without this lock.
std::mutex folder_mutex;
std::string folder;  // empty until first asked or set
std::atomic<unsigned> folder_generation{0};

// A missing file gets its own exception type so that callers can tell it from other failures,
// which become RuntimeError with `what` in front.
[[noreturn]] void os_error(const std::string& what, const std::string& path, int err) {
    std::string msg = "[Errno " + std::to_string(err) + "] " + std::strerror(err) + ": '" + path + "'";
    if (err == ENOENT) throw FileNotFoundError(msg);
    throw RuntimeError(what + msg);
}

// Saves write through a symbolic link to the file it names, so the link stays a link.
fs::path real_file(const std::string& path) {
    std::error_code ec;
    // With an error code the test does not throw: a path that cannot be examined counts as no link
    // and is returned unchanged.
    if (!fs::is_symlink(path, ec)) return path;
    fs::path target = fs::canonical(path, ec);
    if (ec == std::errc::no_such_file_or_directory) throw FileNotFoundError(std::string(JSONEditor::FILE_NOT_FOUND) + path);
    if (ec) throw RuntimeError({path, ec.message()});
    return target;
}

// A save writes "." + the file's name + "." + six characters beside the file, then renames it.
std::string temp_prefix(const fs::path& file) { return "." + file.filename().string() + "."; }

// Temporaries of `file` that a save killed half-way left behind.
void remove_abandoned_temporaries(const fs::path& file) {
    const std::string prefix = temp_prefix(file);
    std::error_code ec;
    // Cleaning is best effort: a folder that cannot be opened or read further ends the loop
    // without an exception.
    for (fs::directory_iterator it(file.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // For config.json the prefix ".config.json." has 13 characters, so only names of exactly
        // 19 that start with it match.
        if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0)
            platform::remove_abandoned_temporary(it->path().string());
    }
}

// Keeps the editor's file directly inside the data folder. The NUL test is needed because a
// std::string can hold one, while system calls would end the path there.
bool plain_file_name(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
}

}  // namespace

std::string get_data_path() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    // Used when the link to the running executable cannot be read; only the parent folder matters
    // below, so the result is "data" in the working directory.
    if (ec) exe = fs::current_path() / "zelvora_api";
    return (exe.parent_path() / "data").lexically_normal().string();
}

std::string get_data_folder() {
    std::lock_guard<std::mutex> lock(folder_mutex);
    if (folder.empty()) folder = get_data_path();
    return folder;
}

void set_data_folder(const std::string& path) {
    std::lock_guard<std::mutex> lock(folder_mutex);
    // Made absolute now, so a later change of working directory does not move it. "/tmp/data/"
    // becomes "/tmp/data", while the root "/" keeps its only slash.
    folder = fs::absolute(fs::path(path)).lexically_normal().string();
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    // Raised after the folder is set, so whoever sees the new count and then asks for the folder
    // does not get the old one.
    ++folder_generation;
}

unsigned data_folder_generation() { return folder_generation.load(); }

const std::vector<std::string>& JSONEditor::UPDATABLE_DICTS() {
    static const std::vector<std::string> keys{"iteration_order"};
    return keys;
}

JSONEditor::JSONEditor(const std::string& file_name, IterType iter_type) : iter_type_(iter_type) {
    path_ = get_data_folder() + "/" + file_name;
    std::error_code ec;
    // The name is tested before the file system is asked, and any failure gives the same
    // exception.
    if (!plain_file_name(file_name) || !file_name.ends_with(".json") || !fs::is_regular_file(path_, ec))
        throw FileNotFoundError(FILE_NOT_FOUND + path_);
    _read_data();
}

void JSONEditor::_read_data() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    remove_abandoned_temporaries(real_file(path_));
    std::ifstream in(path_, std::ios::binary);
    // A stream need not set errno when opening fails, so a zero is replaced by a general I/O
    // error.
    if (!in) os_error("", path_, errno ? errno : EIO);
    std::ostringstream buf;
    buf << in.rdbuf();
    if (in.bad()) os_error("", path_, EIO);
    std::string text = buf.str();
    // Editors on other systems may put a byte-order mark in front.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    Value parsed;
    try {
        parsed = json_loads(text);
    } catch (const ValueError& e) {
        throw ValueError({path_, ": ", e.what()});  // the reader's place alone does not say which file
    }
    // Every key path starts at an object: any other document would only fail later, at a key.
    if (!parsed.is_dict()) throw ValueError({path_, ": ", "the file holds no JSON object at its top level"});
    if (iter_type_ != IterType::Keep) {
        try {
            parsed = _to_iter(parsed, iter_type_);
        } catch (const TypeError& e) {
            std::vector<std::string> parts{path_, ": "};
            parts.insert(parts.end(), e.parts().begin(), e.parts().end());
            throw TypeError(std::move(parts));
        }
    }
    // Assigned last, so a file that fails to parse or convert leaves the held tree as it was.
    data_ = std::move(parsed);
}

// Converts from the inside out: as tuples, [[1, 2], 3] becomes ((1, 2), 3). Elements of an array
// keep the array's own key path, since paths have no form for an index.
Value JSONEditor::_to_iter(const Value& data, IterType iter_type, const std::string& key_path) {
    if (iter_type == IterType::Keep) return data;
    if (data.is_list()) {
        Value::Items items;
        items.reserve(data.size());
        for (const auto& e : data.items()) items.push_back(_to_iter(e, iter_type, key_path));
        if (iter_type == IterType::Tuple) return Value::tuple(std::move(items));
        for (const auto& e : items)
            if (!e.is_hashable())
                throw TypeError({"\"" + key_path + "\"", " holds ", e.is_dict() ? "an object" : "an array",
                                 " inside its array: a set holds only texts, numbers, booleans and null"});
        return Value::set(items);
    }
    if (data.is_dict()) {
        Value out = Value::dict();
        for (const auto& [k, v] : data.as_dict())
            out.as_dict().set(k, _to_iter(v, iter_type, key_path.empty() ? k.str() : key_path + "/" + k.str()));
        return out;
    }
    return data;
}

// The result has at least one part, so callers may use `back()`. "a/b" gives "a" and "b", "a/"
// gives "a" and an empty part, and "" gives one empty part.
std::vector<std::string> JSONEditor::split_path(const std::string& path) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos) {
            parts.push_back(path.substr(start));
            return parts;
        }
        parts.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
}

// `path` must not be empty, since its first part is read at once. For "a/b" the first round finds
// "a" and steps into it; the second finds "b" and returns the dict under "a", not the value of
// "b".
Value JSONEditor::holder_in(const Value& tree, const std::vector<std::string>& path) {
    Value cur = tree;
    for (size_t i = 0;; ++i) {
        if (!cur.is_dict()) throw KeyError(PATH_DOES_NOT_EXIST);
        const Value* next = cur.as_dict().find(Value(path[i]));
        if (!next) throw KeyError(PATH_DOES_NOT_EXIST);
        if (i + 1 == path.size()) return cur;
        cur = *next;
    }
}

Value JSONEditor::_traverse_json(const std::vector<std::string>& path, const Value* current_obj) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Handled here because `holder_in` needs at least one part.
    if (path.empty()) return data_;
    return holder_in(current_obj ? *current_obj : data_, path);
}

Value JSONEditor::get_all_data() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return data_;
}

Value JSONEditor::get_data(const std::string& path) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto parts = split_path(path);
    try {
        Value holder = _traverse_json(parts);
        return holder.as_dict().at(Value(parts.back()));
    } catch (const KeyError&) {
        throw KeyError(PATH_DOES_NOT_EXIST);
    }
}

void JSONEditor::update(const std::string& path, const Value& val) {
    // Only text is converted; a typed value is taken as it is (an independent copy of it).
    Value converted = val.is_text() ? _to_correct_type(val) : val.deep_copy();
    // Conversion is done by now, so if it throws, neither the lock nor the tree has been touched.
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto parts = split_path(path);
    Value holder;
    try {
        holder = _traverse_json(parts);
    } catch (const KeyError&) {
        throw KeyError(PATH_DOES_NOT_EXIST);
    }
    _update(holder, parts.back(), converted);
}

// Guards against replacing a whole object by mistake: a dict is overwritten only under a key in
// `UPDATABLE_DICTS` or in events.json. Other values are replaced freely, even by a dict.
void JSONEditor::_update(Value& obj, const std::string& key, const Value& val) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Dict& d = obj.as_dict();
    const Value* current = d.find(Value(key));
    if (current && current->is_dict()) {
        bool updatable = false;
        for (const auto& k : UPDATABLE_DICTS()) updatable = updatable || k == key;
        if (!updatable && !path_.ends_with("events.json")) throw RuntimeWarning(ILLEGAL_UPDATE);
    }
    d.set(Value(key), val);
}

void JSONEditor::add(const std::string& path, const Value& val, const std::string& key) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // The root needs its own branch: `split_path` would turn "" into one empty key, which would
    // then be looked up.
    if (path.empty()) {
        data_.as_dict().set(Value(key), val);
        return;
    }
    auto parts = split_path(path);
    Value holder = _traverse_json(parts);
    // The last part must already exist and hold a dict; intermediate objects are not created on
    // the way.
    Value target = holder.as_dict().at(Value(parts.back()));
    if (!target.is_dict())
        throw TypeError(std::string("'") + target.type_name() + "' object does not support item assignment");
    target.as_dict().set(Value(key), val);
}

Value JSONEditor::_to_correct_type(const Value& val) { return to_correct_type(val); }

// Virtual so that a subclass can change how the text reaches the temporary; an override must throw
// on failure, or an incomplete file could take the old one's place.
void JSONEditor::write_file(const platform::FileSink& write, const std::string& text) {
    write(text.data(), text.size());
}

void JSONEditor::save() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Everything that can refuse the tree happens before the file system is touched.
    const std::string text = json_dumps(data_);
    // The temporary's folder and prefix come from the resolved file, not the link, so the cleanup
    // at load and save looks in the same place for the same names.
    const fs::path target = real_file(path_);
    remove_abandoned_temporaries(target);
    platform::replace_file(target.string(), temp_prefix(target),
                           [&](const platform::FileSink& write) { write_file(write, text); });
}

}  // namespace zv
