#pragma once
// Overlays of the preview window. Producers never hold an element: they publish a whole new
// state by element name through `View::update_display_element`, as one dictionary of keyword
// values, and the view asks every element it created to draw onto each shown frame.
//
// Keyword update: each element declares the keywords of its `update` (name, and a default for the
// optional ones). A key that is not declared, or a required keyword left out, is refused with a
// TypeError, and the element's state changes only after every key passed that check.
//
// Value shapes the elements accept (points are lists or tuples of numbers):
// - "in_air_keyboard_element": "buttons" is a dict {(centre x, centre y): button}, a button being
//   a dict with "text", "x", "y", "width", "height", "font_size" and "bg_colour" (b, g, r);
//   "hovered_keys" and "clicked_keys" are lists (or tuples) holding the very button dicts of
//   "buttons" — membership is by identity, as the keyboard shares its button objects.
// - "extremity_circles_dict": {trigger: (centre or none, activated, repeats[, radius])}; the
//   radius is the disc a touch is tested against, 30 pixels when left out.
// - "exericses_repeats_dict": {exercise: count}.
#include <opencv2/core.hpp>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "scripts/core/keyword_args.h"
#include "scripts/tools/value.h"

namespace zv {

class DisplayElement {
public:
    DisplayElement();
    virtual ~DisplayElement() = default;
    DisplayElement(const DisplayElement&) = delete;
    DisplayElement& operator=(const DisplayElement&) = delete;

    // `update_args`: a dict from keyword name to value (none counts as an empty dict).
    virtual void update(const Value& update_args);
    // Draws the current state onto the BGR frame in place.
    virtual void update_display(cv::Mat& image);

    // The element's keywords, in declaration order.
    virtual const ParamTable& keywords() const;

protected:
    // Receives one value per declared keyword, in declaration order, after every key was
    // checked. Must throw before changing any state when it refuses a value.
    virtual void assign(std::vector<Value>& args);

    const cv::Scalar& colour(const std::string& name) const;

    int _font;
    std::vector<std::pair<std::string, cv::Scalar>> _colour_dict;
};

// Pixel helpers: truncation toward zero, never rounding.
int trunc_px(double v);
// A point (x, y) of numbers from a list or tuple of at least two numbers; TypeError otherwise.
std::pair<double, double> value_point(const Value& v);

class AreaOfInterestElement : public DisplayElement {
public:
    AreaOfInterestElement(int height, int width);
    const ParamTable& keywords() const override;
    void update_display(cv::Mat& image) override;

    std::optional<cv::Point> aoi_start() const { return _aoi_start; }
    std::optional<cv::Point> aoi_end() const { return _aoi_end; }

protected:
    void assign(std::vector<Value>& args) override;

private:
    int _height, _width;
    std::optional<cv::Point> _aoi_start, _aoi_end;
};

class NoseBoxElement : public DisplayElement {
public:
    NoseBoxElement(int height, int width);
    const ParamTable& keywords() const override;
    void update_display(cv::Mat& image) override;

    Value nose_box_centre;  // (x, y) fractions or none

protected:
    void assign(std::vector<Value>& args) override;

private:
    int _height, _width;
    Value _nose_box_size;
    std::optional<cv::Point> _nose_point;
};

class ActiveModeNameElement : public DisplayElement {
public:
    ActiveModeNameElement() = default;
    const ParamTable& keywords() const override;
    void update_display(cv::Mat& image) override;

protected:
    void assign(std::vector<Value>& args) override;

private:
    Value _active_mode_text;
};

class InAirKeyboardElement : public DisplayElement {
public:
    // Reads the keys' opacity from "events/keyboard/default_transparency".
    InAirKeyboardElement();
    explicit InAirKeyboardElement(double alpha);
    const ParamTable& keywords() const override;
    void update_display(cv::Mat& image) override;

    void draw_buttons(cv::Mat& overlay) const;
    void draw_ask_qola_indicator(cv::Mat& overlay) const;
    void draw_button(cv::Mat& overlay, int x, int y, int w, int h, double text_size,
                     const cv::Scalar& bg_colour, const std::string& text,
                     const cv::Scalar& text_colour) const;

    Value buttons = Value::dict();
    Value hovered_keys = Value::list();
    Value clicked_keys = Value::list();
    Value ask_qola = false;
    int font;
    int font_weight = 2;
    cv::Scalar font_colour, font_colour_on_hover, key_bg_on_hover, key_bg_on_click;
    double alpha;

protected:
    void assign(std::vector<Value>& args) override;
};

class FaceBoxElement : public DisplayElement {
public:
    const ParamTable& keywords() const override;
    void update_display(cv::Mat& image) override;
    cv::Mat& drawBox(cv::Mat& image) const;

protected:
    void assign(std::vector<Value>& args) override;

private:
    Value _startPos, _endPos;
};

class HeadPosElement : public DisplayElement {
public:
    const ParamTable& keywords() const override;
    void update_display(cv::Mat& image) override;
    cv::Mat& drawHeadPos(cv::Mat& frame) const;

protected:
    void assign(std::vector<Value>& args) override;

private:
    Value _headInfo, _headTl, _headBr;
};

struct DrawTextOptions {
    cv::Scalar color{255, 255, 255};
    double fontScale = 0.5;
    int thickness = 1;
    int fontFace = 0;  // cv::FONT_HERSHEY_SIMPLEX
    std::optional<cv::Scalar> outline_color = cv::Scalar(0, 0, 0);
    double line_spacing = 1.5;
};

// Multi-line text with an outline; `uv_top_left` is the top-left corner of the block. Lines
// are split at line breaks ("\r\n" or "\n"); a break at the very end adds no line.
cv::Mat& draw_text(cv::Mat& img, const std::string& text, cv::Point2d uv_top_left,
                   const DrawTextOptions& options = {});

class FaceLandMarkElement : public DisplayElement {
public:
    const ParamTable& keywords() const override;
    void update_display(cv::Mat& image) override;
    cv::Mat& drawLandMarks(cv::Mat& frame) const;

protected:
    void assign(std::vector<Value>& args) override;

private:
    Value _headTl, _headBr, _landMarks = Value::list();
};

class EyeGazeElement : public DisplayElement {
public:
    const ParamTable& keywords() const override;
    void update_display(cv::Mat& image) override;
    cv::Mat& drawGaze(cv::Mat& frame) const;

protected:
    void assign(std::vector<Value>& args) override;

private:
    Value _headTl, _headBr, _gaze, _landmarks = Value::list();
};

// A line of red text, drawn while its one flag keyword is true.
class FlagTextElement : public DisplayElement {
public:
    const ParamTable& keywords() const override { return _keywords; }
    void update_display(cv::Mat& image) override;

protected:
    FlagTextElement(const std::string& flag, std::string text, cv::Point at);
    void assign(std::vector<Value>& args) override;

private:
    ParamTable _keywords;
    std::string _text;
    cv::Point _at;
    bool _on = false;
};

// Dictation is on: "transcribing".
class TranscribeModeElement : public FlagTextElement {
public:
    TranscribeModeElement();
};

// The current mode's spoken phrases are off (no microphone, or one that failed): "off".
class SpeechOffElement : public FlagTextElement {
public:
    SpeechOffElement();
};

class ExerciseDisplayElement : public DisplayElement {
public:
    const ParamTable& keywords() const override;
    void update_display(cv::Mat& image) override;
    // exercise -> count, as last handed over.
    const Value& exercise_repeats() const { return _exercise_repeats_dict; }

protected:
    void assign(std::vector<Value>& args) override;

private:
    Value _exercise_repeats_dict = Value::dict();
};

class ExtremityCirclesElement : public DisplayElement {
public:
    static constexpr int kDefaultCircleRadius = 30;
    const ParamTable& keywords() const override;
    void update_display(cv::Mat& image) override;
    // trigger -> (centre, activated, repeats), as last handed over.
    const Value& extremity_circles() const { return _extremity_circles_dict; }

protected:
    void assign(std::vector<Value>& args) override;

private:
    Value _extremity_circles_dict = Value::dict();
};

}  // namespace zv
