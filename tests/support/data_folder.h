#pragma once
// A private, writable data folder for one test: created empty in the temporary directory,
// made the program's data folder (zv::set_data_folder), removed and the previous folder restored
// when the object goes away. Copy shipped files or fixtures in, or write files directly.
#include <filesystem>
#include <string>

namespace zv::test {

class TempDataFolder {
public:
    TempDataFolder();
    ~TempDataFolder();
    TempDataFolder(const TempDataFolder&) = delete;
    TempDataFolder& operator=(const TempDataFolder&) = delete;

    const std::filesystem::path& path() const { return dir_; }
    // Copies a file of the repository's data/ folder in.
    void copy_shipped(const std::string& name) const;
    // Copies a file of tests/fixtures/ in, under `as` (default: its own name).
    void copy_fixture(const std::string& name, const std::string& as = "") const;
    void write(const std::string& name, const std::string& content) const;
    std::string read(const std::string& name) const;
    // Loading the packages checks that the speech model folder of config.json's language exists,
    // and no speech model ships: an empty folder stands in. Needs config.json in here.
    void add_empty_speech_model() const;

private:
    std::filesystem::path dir_;
    std::string previous_;
};

}  // namespace zv::test
