#include "scripts/tools/config.h"

#include <mutex>
#include <vector>

namespace zv {

namespace {

std::mutex instance_mutex;
std::shared_ptr<ConfigEditor> instance;
unsigned instance_generation = 0;
// Editors of earlier data folders stay alive: references handed out must not dangle.
std::vector<std::shared_ptr<ConfigEditor>> retired;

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

}  // namespace zv
