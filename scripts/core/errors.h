#pragma once
// Error kinds of the whole system. Every error keeps the separate pieces of its message
// (`parts()`); `what()` joins them readably for the console. Callers and tests compare parts.
#include <exception>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace zv {

class Error : public std::exception {
public:
    explicit Error(std::string message) : parts_{std::move(message)} { join(); }
    Error(std::initializer_list<std::string> parts) : parts_(parts) { join(); }
    explicit Error(std::vector<std::string> parts) : parts_(std::move(parts)) { join(); }

    const std::vector<std::string>& parts() const noexcept { return parts_; }
    const char* what() const noexcept override { return joined_.c_str(); }
    // Name of the kind as the console shows it ("RuntimeError", "KeyError", ...).
    virtual const char* kind() const noexcept { return "Exception"; }

private:
    void join() {
        for (const auto& p : parts_) {
            if (!joined_.empty() && !p.empty()) joined_ += separator(joined_.back(), p.front());
            joined_ += p;
        }
    }
    // Parts that carry their own spacing or punctuation are joined as they are; two bare
    // texts ("Could not read the frame", "reading frame unsuccessful") get ": " between them.
    static const char* separator(char left, char right) {
        auto blank = [](char c) { return c == ' ' || c == '\n' || c == '\t'; };
        // A quotation mark is taken as the opening or closing one around the neighbouring part.
        if (blank(left) || blank(right) || left == '(' || left == '[' || left == '"' || right == '"' ||
            left == '\'' || right == '\'')
            return "";
        for (char c : {'.', ',', ':', ';', ')', ']', '!', '?'})
            if (right == c) return "";
        return left == ':' ? " " : ": ";
    }
    std::vector<std::string> parts_;
    std::string joined_;
};

#define ZV_ERROR_KIND(Name, Text)                                  \
    class Name : public Error {                                    \
    public:                                                        \
        using Error::Error;                                        \
        Name() : Error(std::string()) {}                           \
        const char* kind() const noexcept override { return Text; } \
    };

// A general error is the plain "error with a message"; the others are distinct kinds, and
// catching one never catches another (a runtime warning is not a runtime error).
ZV_ERROR_KIND(GeneralError, "Exception")
ZV_ERROR_KIND(RuntimeError, "RuntimeError")
ZV_ERROR_KIND(RuntimeWarning, "RuntimeWarning")
ZV_ERROR_KIND(KeyError, "KeyError")
ZV_ERROR_KIND(NotImplementedError, "NotImplementedError")
ZV_ERROR_KIND(FileNotFoundError, "FileNotFoundError")
ZV_ERROR_KIND(ValueError, "ValueError")
ZV_ERROR_KIND(TypeError, "TypeError")
ZV_ERROR_KIND(SyntaxError, "SyntaxError")
ZV_ERROR_KIND(IndexError, "IndexError")

#undef ZV_ERROR_KIND

// How the console shows an error: "<kind>: <message>".
inline std::string error_text(const std::exception& e) {
    const auto* error = dynamic_cast<const Error*>(&e);
    return std::string(error ? error->kind() : "Exception") + ": " + e.what();
}

// Steps of letting go (an event of its keys, the model of its leaving events, a stop of the
// camera and the mode): each runs even when an earlier one raised, so nothing is left held;
// `finish` raises the first error once all have run.
class ReleaseSteps {
public:
    template <class Step>
    void run(Step&& step) {
        try {
            step();
        } catch (...) {
            if (!first_error_) first_error_ = std::current_exception();
        }
    }
    void finish() const {
        if (first_error_) std::rethrow_exception(first_error_);
    }

private:
    std::exception_ptr first_error_;
};

}  // namespace zv
