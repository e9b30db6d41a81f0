#pragma once
// The message parts of the error a call raises, or {"<no error>"} when it raises none.
#include <functional>
#include <string>
#include <vector>

#include "scripts/core/errors.h"

namespace zv::test {

inline std::vector<std::string> parts_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const Error& e) {
        return e.parts();
    }
    return {"<no error>"};
}

}  // namespace zv::test
