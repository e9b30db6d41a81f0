/*
 * Gives a test its own data folder by switching the program's global one for the object's
 * lifetime, so nested objects must end in reverse order. The other methods fill the folder with
 * copies, written files or links to models; the speech model ones take the language from Config.
 */
#include "tests/support/data_folder.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "scripts/tools/config.h"
#include "scripts/tools/json_editors/json_editor.h"
#include "tests/support/paths.h"

namespace fs = std::filesystem;

namespace zv::test {

TempDataFolder::TempDataFolder() : previous_(zv::get_data_folder()) {
    std::string tmpl = (fs::temp_directory_path() / "zv-data-XXXXXX").string();
    // mkdtemp writes the created name over the XXXXXX in tmpl; if it fails, the global folder is
    // still unchanged.
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
    zv::set_data_folder(dir_.string());
}

TempDataFolder::~TempDataFolder() {
    zv::set_data_folder(previous_);
    // With an error code, a failed removal does not throw out of the destructor. Linked models
    // stay: only the links are removed.
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

void TempDataFolder::copy_shipped(const std::string& name) const {
    fs::copy_file(source_dir() / "data" / name, dir_ / name, fs::copy_options::overwrite_existing);
}

void TempDataFolder::copy_shipped_files() const {
    for (const auto& entry : fs::directory_iterator(source_dir() / "data"))
        if (entry.is_regular_file() && entry.path().extension() == ".json")
            copy_shipped(entry.path().filename().string());
}

void TempDataFolder::copy_fixture(const std::string& name, const std::string& as) const {
    // With `as` empty, "a/b.json" lands as b.json at the top of the folder.
    fs::copy_file(fixtures_dir() / name, dir_ / (as.empty() ? fs::path(name).filename().string() : as),
                  fs::copy_options::overwrite_existing);
}

void TempDataFolder::write(const std::string& name, const std::string& content) const {
    std::ofstream out(dir_ / name, std::ios::binary);
    out << content;
}

std::string TempDataFolder::read(const std::string& name) const {
    // A missing file reads as an empty string.
    std::ifstream in(dir_ / name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void TempDataFolder::add_empty_speech_model() const {
    fs::create_directories(dir_ / "ml_models" / "speech" / Config().get_data("modules/speech/language").as_text());
}

void TempDataFolder::link_speech_model() const {
    const fs::path folder = dir_ / "ml_models" / "speech";
    fs::create_directories(folder);
    // Throws if the language's folder is already there, as after add_empty_speech_model.
    fs::create_directory_symlink(kDebianSpeechModel, folder / Config().get_data("modules/speech/language").as_text());
}

void TempDataFolder::link_models(const std::string& module) const {
    fs::create_directories(dir_ / "ml_models");
    fs::create_directory_symlink(source_dir() / "data" / "ml_models" / module, dir_ / "ml_models" / module);
}

}  // namespace zv::test
