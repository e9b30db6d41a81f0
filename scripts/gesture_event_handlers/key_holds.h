#pragma once
// Which holders (walking, each touched button) keep each key down, for the walking and gamepad
// actions: a key goes up only when the last holder that pressed it lets go, so the end of a walk
// does not let up a key that a button still holds, nor one that walking never pressed.
#include <map>
#include <set>
#include <string>

namespace zv {

class KeyHolds {
public:
    void take(const std::string& key, const std::string& holder) { _holders[key].insert(holder); }
    // Whether some holder keeps the key down.
    bool held(const std::string& key) const { return _holders.count(key) != 0; }
    // Whether the key is to go up: `holder` held it and was the last one.
    bool let_go(const std::string& key, const std::string& holder) {
        auto found = _holders.find(key);
        if (found == _holders.end() || !found->second.erase(holder)) return false;
        if (!found->second.empty()) return false;
        _holders.erase(found);
        return true;
    }

private:
    std::map<std::string, std::set<std::string>> _holders;
};

}  // namespace zv
