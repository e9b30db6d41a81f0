#pragma once
// Sets of names (primitives, gestures, body parts, trigger slots) and the identity sets that
// hold gestures and events by object, never by value.
#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace zv {

using NameSet = std::set<std::string>;

// A set of shared objects compared by identity, kept in insertion order. The sets of the
// pipeline are small (a few dozen members at most), so a plain vector beats hashing.
template <class T>
class IdentitySet {
public:
    using Ptr = std::shared_ptr<T>;
    using const_iterator = typename std::vector<Ptr>::const_iterator;

    bool contains(const T* item) const {
        return std::any_of(items_.begin(), items_.end(), [item](const Ptr& p) { return p.get() == item; });
    }
    bool contains(const Ptr& item) const { return contains(item.get()); }
    // Returns false when the object is a member already.
    bool insert(Ptr item) {
        if (contains(item)) return false;
        items_.push_back(std::move(item));
        return true;
    }
    bool erase(const T* item) {
        auto it = std::find_if(items_.begin(), items_.end(), [item](const Ptr& p) { return p.get() == item; });
        if (it == items_.end()) return false;
        items_.erase(it);
        return true;
    }
    bool erase(const Ptr& item) { return erase(item.get()); }
    size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    void clear() { items_.clear(); }
    const_iterator begin() const { return items_.begin(); }
    const_iterator end() const { return items_.end(); }
    const std::vector<Ptr>& items() const { return items_; }

private:
    std::vector<Ptr> items_;
};

}  // namespace zv
