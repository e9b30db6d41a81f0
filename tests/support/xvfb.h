#pragma once
// A private X server for one test (or one test suite): starts Xvfb on a free display, points
// DISPLAY at it for the life of the object, and stops it afterwards.
//
//   zv::test::Xvfb x("3840x1080x24");
//   ASSERT_TRUE(x.ok()) << x.error();
//   x.run({"xrandr", "--setmonitor", "L", "1920/508x1080/286+0+0", "default"});
#include <string>
#include <sys/types.h>
#include <vector>

namespace zv::test {

class Xvfb {
public:
    // `screen` is Xvfb's WIDTHxHEIGHTxDEPTH; the server runs with -noreset so that settings made
    // with xrandr survive clients closing.
    explicit Xvfb(const std::string& screen = "1280x720x24");
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    bool ok() const { return pid_ > 0; }
    const std::string& error() const { return error_; }
    // ":N"
    const std::string& display() const { return display_; }

    // Runs a program (no shell) with this DISPLAY; returns its exit status (-1 when it could not
    // run) and, when `output` is given, what it wrote on standard output.
    int run(const std::vector<std::string>& argv, std::string* output = nullptr) const;

private:
    pid_t pid_ = -1;
    std::string display_;
    std::string error_;
    std::string previous_display_;
    bool had_display_ = false;
};

}  // namespace zv::test
