/*
 * Draws the preview's overlays with OpenCV from state that was handed over earlier. The base
 * `update` binds a dict of keyword values to the element's own table and passes them to `assign`
 * as a plain list in table order, so the indexes used in an `assign` must follow the order in the
 * matching `keywords`. `update_display` later turns the stored values into pixels, and several
 * elements draw nothing while the values they depend on are none. Many shape checks happen at that
 * later point, so a TypeError about a value can surface while drawing instead of in the update
 * that brought it.
 */
#include "scripts/tools/display_element.h"

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <numbers>

#include "scripts/core/errors.h"
#include "scripts/tools/config.h"

namespace zv {

namespace {

// Components run blue, green, red to suit a BGR frame, so pure red is (0, 0, 255).
const cv::Scalar kRed(0, 0, 255), kGreen(0, 255, 0), kBlue(255, 0, 0), kBlack(0, 0, 0),
    kWhite(255, 255, 255);

cv::Scalar value_colour(const Value& v) {
    // Components after the third are ignored.
    if (!v.is_sequence() || v.size() < 3) throw TypeError("a colour needs three components, got " + v.repr());
    return cv::Scalar(v[0].as_float(), v[1].as_float(), v[2].as_float());
}

// Membership by identity: the keyboard hands in the very button dicts of its map.
bool holds_button(const Value& collection, const Value& button) {
    if (collection.is_sequence()) {
        // Compares containers, not contents: two buttons with equal text and position still count
        // as different ones.
        for (const Value& item : collection.items())
            if (item.same_container(button)) return true;
        return false;
    }
    if (collection.is_set() || collection.is_dict()) return collection.contains(button);
    // Any other kind, none included, holds no button, so the key is drawn as neither hovered nor
    // clicked.
    return false;
}

}  // namespace

// Drops the fraction on both sides of zero: 2.9 gives 2 and -2.9 gives -2.
int trunc_px(double v) {
    double t = std::trunc(v);
    // Keep far-off points inside int range; the drawing clips them anyway.
    const double lim = 1 << 28;
    // The comparison is negated so that NaN, which fails any ordering test, is caught here too;
    // casting NaN to int would be undefined. The limit of 268435456 also leaves room for callers
    // that add two results, such as x + w, without overflowing an int.
    if (!(t > -lim)) return -(1 << 28);
    if (t > lim) return 1 << 28;
    return static_cast<int>(t);
}

// Values after the second are ignored, so a point with a depth is accepted as well.
std::pair<double, double> value_point(const Value& v) {
    if (!v.is_sequence() || v.size() < 2)
        throw TypeError("a point needs two coordinates, got " + v.repr());
    return {v[0].as_float(), v[1].as_float()};
}

// ---------------------------------------------------------------------------------------------
DisplayElement::DisplayElement()
    : _font(cv::FONT_HERSHEY_SIMPLEX),
      _colour_dict{{"red", kRed}, {"blue", kBlue}, {"green", kGreen},
                   {"orange", cv::Scalar(0, 165, 255)}, {"black", kBlack}, {"white", kWhite}} {}

void DisplayElement::update(const Value& update_args) {
    const ParamTable& table = keywords();
    KeywordArgs bound = KeywordArgs::bind("update", table, update_args);
    std::vector<Value> args;
    // Puts the values into table order, whatever order the dict had. An optional keyword left out
    // arrives as its default, so leaving it out resets that part of the state instead of keeping
    // the previous value.
    for (const KeywordParam& p : table) args.push_back(bound.get(p.name));
    assign(args);
}

// This and the next two are ordinary virtuals, not pure ones: a subclass that forgets one still
// compiles and throws NotImplementedError when it is called.
void DisplayElement::update_display(cv::Mat&) { throw NotImplementedError(); }

const ParamTable& DisplayElement::keywords() const { throw NotImplementedError(); }

void DisplayElement::assign(std::vector<Value>&) { throw NotImplementedError(); }

// Knows just the names listed in the constructor; another name throws a KeyError with the name in
// quotes.
const cv::Scalar& DisplayElement::colour(const std::string& name) const {
    for (const auto& [n, c] : _colour_dict)
        if (n == name) return c;
    throw KeyError("'" + name + "'");
}

// ---------------------------------------------------------------------------------------------
AreaOfInterestElement::AreaOfInterestElement(int height, int width) : _height(height), _width(width) {}

const ParamTable& AreaOfInterestElement::keywords() const {
    // The third field is the default: `Value()` makes the keyword optional and none when left out,
    // while `std::nullopt`, as in the nose box's table, makes it required.
    static const ParamTable params{{"width_spacing", kw::Any, Value()},
                                   {"height_spacing", kw::Any, Value()}};
    return params;
}

void AreaOfInterestElement::assign(std::vector<Value>& args) {
    const Value& width_spacing = args[0];
    const Value& height_spacing = args[1];
    // An update with neither value clears the area, which hides the rectangle until both are given
    // again.
    if (width_spacing.is_none() && height_spacing.is_none()) {
        _aoi_start.reset();
        _aoi_end.reset();
        return;
    }
    if (width_spacing.is_none() || height_spacing.is_none())
        throw TypeError("update() needs both 'width_spacing' and 'height_spacing', or neither");
    // The spacing is the share of the frame that the area covers, and half of the rest becomes the
    // margin on each side. With a height of 480 and a spacing of 0.5, the margin is 480 * 0.5 *
    // 0.5 = 120, so the area runs from y 120 to y 360. Both conversions come before the members
    // are set, so a value that fails to convert leaves the old area in place.
    double height_from_origin = _height * (1 - height_spacing.as_float()) * 0.5;
    double width_from_origin = _width * (1 - width_spacing.as_float()) * 0.5;
    _aoi_start = cv::Point(trunc_px(width_from_origin), trunc_px(height_from_origin));
    _aoi_end = cv::Point(trunc_px(_width - width_from_origin), trunc_px(_height - height_from_origin));
}

void AreaOfInterestElement::update_display(cv::Mat& image) {
    // Testing the start is enough, because `assign` sets and clears both corners together.
    if (!_aoi_start) return;
    cv::rectangle(image, *_aoi_start, *_aoi_end, colour("blue"), 1);
}

// ---------------------------------------------------------------------------------------------
NoseBoxElement::NoseBoxElement(int height, int width) : _height(height), _width(width) {}

const ParamTable& NoseBoxElement::keywords() const {
    static const ParamTable params{{"nose_box_size", kw::Any, std::nullopt},
                                   {"nose_point", kw::Any, std::nullopt},
                                   {"nose_box_centre", kw::Any, std::nullopt}};
    return params;
}

void NoseBoxElement::assign(std::vector<Value>& args) {
    // Works on a local copy, so a malformed point throws before any member has changed. A none
    // point keeps the last known one, unlike the size and the centre, which are replaced even by
    // none.
    std::optional<cv::Point> nose_point = _nose_point;
    if (!args[1].is_none()) {
        auto [x, y] = value_point(args[1]);
        // The point comes as fractions of the frame: x 0.5 in a frame 640 wide becomes pixel 320.
        nose_point = cv::Point(trunc_px(x * _width), trunc_px(y * _height));
    }
    _nose_point = nose_point;
    _nose_box_size = args[0];
    nose_box_centre = args[2];
}

void NoseBoxElement::update_display(cv::Mat& image) {
    // Without a centre nothing is drawn, not even a remembered nose point.
    if (nose_box_centre.is_none()) return;
    auto [cx, cy] = value_point(nose_box_centre);
    // The size is half the box's side, as a fraction of each frame dimension. With a width of 640,
    // cx 0.5 and size 0.1, the box runs from 640 * 0.4 = 256 to 256 + 128 = 384. Width and height
    // scale separately, so the box is square only in a square frame.
    double s = _nose_box_size.as_float();
    double height_from_origin = _height * (cy - s);
    double width_from_origin = _width * (cx - s);
    const cv::Point box_start(trunc_px(width_from_origin), trunc_px(height_from_origin));
    const cv::Point box_end(trunc_px(width_from_origin + 2 * s * _width),
                            trunc_px(height_from_origin + 2 * s * _height));
    cv::rectangle(image, box_start, box_end, colour("blue"), 2);
    // Until a first nose point has arrived, the box stands alone.
    if (!_nose_point) return;
    cv::Point centre(trunc_px(_width * cx), trunc_px(_height * cy));
    cv::line(image, centre, *_nose_point, colour("green"), 1);
    cv::circle(image, *_nose_point, 5, colour("red"), -1);
}

// ---------------------------------------------------------------------------------------------
const ParamTable& ActiveModeNameElement::keywords() const {
    static const ParamTable params{{"name", kw::Any, std::nullopt}};
    return params;
}

void ActiveModeNameElement::assign(std::vector<Value>& args) {
    // None means no change: the name shown before stays on screen.
    if (!args[0].is_none()) _active_mode_text = args[0];
}

void ActiveModeNameElement::update_display(cv::Mat& image) {
    if (_active_mode_text.is_none()) return;
    cv::putText(image, _active_mode_text.as_text(), cv::Point(10, 30), _font, 0.7, kBlack, 1, cv::LINE_AA);
}

// ---------------------------------------------------------------------------------------------
InAirKeyboardElement::InAirKeyboardElement()
    : InAirKeyboardElement(Config().get_number("events/keyboard/default_transparency")) {}

// The colour lookups depend on the base constructor having filled the colour table, which happens
// before these members are initialised. `alpha_` is the weight of the keys in the blend: 0 hides
// them and 1 makes them opaque.
InAirKeyboardElement::InAirKeyboardElement(double alpha_)
    : font(cv::FONT_HERSHEY_SIMPLEX),
      font_colour(colour("white")),
      font_colour_on_hover(colour("black")),
      key_bg_on_hover(colour("white")),
      key_bg_on_click(colour("green")),
      alpha(alpha_) {}

const ParamTable& InAirKeyboardElement::keywords() const {
    static const ParamTable params{
        {"buttons", kw::Any, std::nullopt}, {"hovered_keys", kw::Any, std::nullopt},
        {"clicked_keys", kw::Any, std::nullopt}, {"ask_qola", kw::Any, std::nullopt}};
    return params;
}

void InAirKeyboardElement::assign(std::vector<Value>& args) {
    // These assignments share the containers instead of deep copying them. `holds_button` compares
    // by identity, so a deep copy of the buttons or of the key lists would make the lookups fail
    // and no key would light up.
    buttons = args[0];
    hovered_keys = args[1];
    clicked_keys = args[2];
    ask_qola = args[3];
}

void InAirKeyboardElement::update_display(cv::Mat& image) {
    // Keys are painted on a clone and then blended back, so an error while drawing them leaves the
    // frame untouched. Areas without a key are the same in both images and keep their look. With
    // alpha 0.5, a key pixel of 255 over a frame pixel of 55 gives 155.
    cv::Mat overlay = image.clone();
    draw_buttons(overlay);
    // Comes after the keys, so the indicator covers any key it overlaps.
    draw_ask_qola_indicator(overlay);
    cv::addWeighted(overlay, alpha, image, 1 - alpha, 0, image);
}

void InAirKeyboardElement::draw_buttons(cv::Mat& overlay) const {
    if (buttons.is_none()) return;
    if (!buttons.is_dict()) throw TypeError("'buttons' must be a dict, not " + std::string(buttons.type_name()));
    // The dict's key, the centre, is not used for drawing: the rectangle comes from the button's
    // own top-left corner and size.
    for (const auto& [centre, button] : buttons.as_dict()) {
        (void)centre;
        int x = trunc_px(button["x"].as_float()), y = trunc_px(button["y"].as_float());
        int w = trunc_px(button["width"].as_float()), h = trunc_px(button["height"].as_float());
        const std::string& text = button["text"].as_text();
        double size = button["font_size"].as_float();
        // A click shows only on a key that is also hovered; a clicked key absent from the hovered
        // ones keeps its own background. The click drawing fills the same rectangle again, which
        // hides the hover drawing under it. The button's "bg_colour" is read just for keys that
        // are not hovered.
        if (holds_button(hovered_keys, button)) {
            draw_button(overlay, x, y, w, h, size, key_bg_on_hover, text, font_colour_on_hover);
            if (holds_button(clicked_keys, button))
                draw_button(overlay, x, y, w, h, size, key_bg_on_click, text, font_colour);
        } else {
            draw_button(overlay, x, y, w, h, size, value_colour(button["bg_colour"]), text, font_colour);
        }
    }
}

void InAirKeyboardElement::draw_ask_qola_indicator(cv::Mat& overlay) const {
    // Placed in fixed pixels, x 265 to 390 and y 375 to 420, whatever the size of the frame.
    if (ask_qola.truthy())
        draw_button(overlay, 265, 375, 125, 45, 0.75, colour("black"), "listening...", font_colour);
}

void InAirKeyboardElement::draw_button(cv::Mat& overlay, int x, int y, int w, int h, double text_size,
                                       const cv::Scalar& bg_colour, const std::string& text,
                                       const cv::Scalar& text_colour) const {
    // `cv::putText` anchors a line at its bottom-left corner, hence a vertical offset of more than
    // half the height. A key of 100 by 50 at (x, y) gets its text at (x + 10, y + 30). The text is
    // not clipped to the key, so a long label or a large font runs past its edge.
    int text_offset_x = trunc_px(w * 0.1);
    int text_offset_y = trunc_px(h * 0.6);
    cv::rectangle(overlay, cv::Point(x, y), cv::Point(x + w, y + h), bg_colour, cv::FILLED);
    cv::putText(overlay, text, cv::Point(x + text_offset_x, y + text_offset_y), font, text_size,
                text_colour, font_weight);
}

// ---------------------------------------------------------------------------------------------
namespace {
// A face box is set when both corners hold a value.
bool box_set(const Value& tl, const Value& br) { return !tl.is_none() && !br.is_none(); }
}  // namespace

const ParamTable& FaceBoxElement::keywords() const {
    // Both corners are optional, so an update with an empty dict removes the box.
    static const ParamTable params{{"tl", kw::Any, Value()}, {"br", kw::Any, Value()}};
    return params;
}

void FaceBoxElement::assign(std::vector<Value>& args) {
    _startPos = args[0];
    _endPos = args[1];
}

void FaceBoxElement::update_display(cv::Mat& image) {
    if (box_set(_startPos, _endPos)) drawBox(image);
}

// Expects both corners to be set, in frame pixels; a none corner throws a TypeError, which
// `update_display` avoids by testing first.
cv::Mat& FaceBoxElement::drawBox(cv::Mat& image) const {
    auto [x1, y1] = value_point(_startPos);
    auto [x2, y2] = value_point(_endPos);
    cv::rectangle(image, cv::Point(trunc_px(x1), trunc_px(y1)), cv::Point(trunc_px(x2), trunc_px(y2)),
                  colour("green"), 2);
    return image;
}

// ---------------------------------------------------------------------------------------------
const ParamTable& HeadPosElement::keywords() const {
    static const ParamTable params{{"headInfo", kw::Any, Value()}, {"headTl", kw::Any, Value()},
                                   {"headBr", kw::Any, Value()}};
    return params;
}

void HeadPosElement::assign(std::vector<Value>& args) {
    _headInfo = args[0];
    _headTl = args[1];
    _headBr = args[2];
}

void HeadPosElement::update_display(cv::Mat& image) {
    // The angles are looked at only once both corners are set, so an update without a face may
    // leave them out.
    if (box_set(_headTl, _headBr)) drawHeadPos(image);
}

cv::Mat& HeadPosElement::drawHeadPos(cv::Mat& frame) const {
    auto [tlx, tly] = value_point(_headTl);
    auto [brx, bry] = value_point(_headBr);
    double W = brx - tlx, H = bry - tly;
    // Checked before the first drawing call, so a missing pose leaves the frame as it was.
    if (!_headInfo.is_sequence() || _headInfo.size() < 3)
        throw TypeError("head pose needs three angles, got " + _headInfo.repr());
    const Value& yaw_v = _headInfo[0];
    const Value& pitch_v = _headInfo[1];
    const Value& roll_v = _headInfo[2];
    double yaw = yaw_v.as_float(), pitch = pitch_v.as_float(), roll = roll_v.as_float();
    // The label shows the angles as they were given, in degrees, before the conversion to radians
    // below. `draw_text` splits it into three lines.
    std::string text = "yaw: " + yaw_v.str() + " \r\n pitch: " + pitch_v.str() + " \r\n roll: " +
                       roll_v.str() + " \r\n";
    // The text goes to the top-left corner of the frame, not next to the face.
    draw_text(frame, text, cv::Point2d(0, 0));

    double y = yaw * std::numbers::pi / 180.0, p = pitch * std::numbers::pi / 180.0,
           r = roll * std::numbers::pi / 180.0;
    double sinY = std::sin(y), sinP = std::sin(p), sinR = std::sin(r);
    double cosY = std::cos(y), cosP = std::cos(p), cosR = std::cos(r);
    // The axes scale with the face: a box 200 pixels wide gives axes of 80 pixels.
    double axisLength = 0.4 * W;
    int xCenter = trunc_px(tlx + W / 2), yCenter = trunc_px(tly + H / 2);
    cv::Point c(xCenter, yCenter);
    // The three lines are the head's turned axes, flattened onto the image from the centre of the
    // box. With all angles at 0 and a length of 80, red ends 80 pixels to the right, green 80
    // pixels up, and blue shrinks to a point because it runs along the view direction.
    cv::line(frame, c,
             cv::Point(xCenter + trunc_px(axisLength * (cosR * cosY + sinY * sinP * sinR)),
                       yCenter + trunc_px(axisLength * cosP * sinR)),
             kRed, 2);
    // Image y grows downward, so the minus sign makes this axis point up when the head is level.
    cv::line(frame, c,
             cv::Point(xCenter + trunc_px(axisLength * (cosR * sinY * sinP + cosY * sinR)),
                       yCenter - trunc_px(axisLength * cosP * cosR)),
             kGreen, 2);
    // This axis shows where the head is turned: a yaw of 90 with no pitch moves its end the full
    // axis length to the right.
    cv::line(frame, c,
             cv::Point(xCenter + trunc_px(axisLength * sinY * cosP), yCenter + trunc_px(axisLength * sinP)),
             kBlue, 2);
    return frame;
}

cv::Mat& draw_text(cv::Mat& img, const std::string& text, cv::Point2d uv_top_left,
                   const DrawTextOptions& o) {
    // Split at line breaks; OpenCV would draw a stray "\r" as "?".
    std::vector<std::string> lines;
    size_t start = 0;
    // An empty text gives no lines, so nothing is drawn. A blank line in the middle is kept as an
    // empty string and still takes up its row.
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        size_t end = nl == std::string::npos ? text.size() : nl;
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        // The last line has no break after it; leaving here keeps `nl + 1` from wrapping round to
        // 0 and starting over.
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    double px = uv_top_left.x, py = uv_top_left.y;
    for (const std::string& line : lines) {
        int baseline = 0;
        cv::Size size = cv::getTextSize(line, o.fontFace, o.fontScale, o.thickness, &baseline);
        double h = size.height;
        // `cv::putText` takes the baseline, so the text height is added to make `py` the top of
        // the line.
        cv::Point org(trunc_px(px), trunc_px(py + h));
        // The outline is the same text drawn three times as thick underneath. It has to come
        // first, or it would cover the text itself. An unset outline colour skips it.
        if (o.outline_color)
            cv::putText(img, line, org, o.fontFace, o.fontScale, *o.outline_color, o.thickness * 3, cv::LINE_AA);
        cv::putText(img, line, org, o.fontFace, o.fontScale, o.color, o.thickness, cv::LINE_AA);
        // The position stays a double, so truncation does not add up over many lines. A height of
        // 12 with spacing 1.5 moves the next line down by 18.
        py += h * o.line_spacing;
    }
    return img;
}

// ---------------------------------------------------------------------------------------------
const ParamTable& FaceLandMarkElement::keywords() const {
    // The landmarks default to an empty list, so a face box without them is valid and draws
    // nothing.
    static const ParamTable params{{"landmarks", kw::Any, Value::list()},
                                   {"headTl", kw::Any, Value()}, {"headBr", kw::Any, Value()}};
    return params;
}

void FaceLandMarkElement::assign(std::vector<Value>& args) {
    _landMarks = args[0];
    _headTl = args[1];
    _headBr = args[2];
}

void FaceLandMarkElement::update_display(cv::Mat& image) {
    if (box_set(_headTl, _headBr)) drawLandMarks(image);
}

cv::Mat& FaceLandMarkElement::drawLandMarks(cv::Mat& frame) const {
    auto [tlx, tly] = value_point(_headTl);
    auto [brx, bry] = value_point(_headBr);
    double W = brx - tlx, H = bry - tly;
    if (!_landMarks.is_sequence()) throw TypeError("landmarks must be a sequence, got " + _landMarks.repr());
    // Convert every point before drawing, so a bad point leaves the frame untouched.
    std::vector<cv::Point> centres;
    // Landmarks are fractions of the face box, not of the frame: with the left edge at 100 and a
    // width of 200, u 0.25 lands at x 150. Values outside 0 to 1 are accepted and fall outside the
    // box.
    for (const Value& p : _landMarks.items()) {
        auto [u, v] = value_point(p);
        centres.emplace_back(trunc_px(tlx + W * u), trunc_px(tly + H * v));
    }
    // A stroke of 4 pixels on a radius of 2 closes the circle into a solid dot; blue plus green
    // makes it cyan.
    for (const cv::Point& c : centres) cv::circle(frame, c, 2, cv::Scalar(255, 255, 0), 4);
    return frame;
}

// ---------------------------------------------------------------------------------------------
const ParamTable& EyeGazeElement::keywords() const {
    static const ParamTable params{{"headTl", kw::Any, Value()}, {"headBr", kw::Any, Value()},
                                   {"landmarks", kw::Any, Value::list()},
                                   {"gaze", kw::Any, Value()}};
    return params;
}

void EyeGazeElement::assign(std::vector<Value>& args) {
    // The order differs from the landmark element above, where the landmarks come first, so the
    // indexes cannot be carried over.
    _headTl = args[0];
    _headBr = args[1];
    _landmarks = args[2];
    _gaze = args[3];
}

void EyeGazeElement::update_display(cv::Mat& image) {
    // Once both corners are set, the eye points and the gaze are needed as well: their defaults,
    // an empty list and none, lead to a TypeError while drawing.
    if (box_set(_headTl, _headBr)) drawGaze(image);
}

cv::Mat& EyeGazeElement::drawGaze(cv::Mat& frame) const {
    auto [tlx, tly] = value_point(_headTl);
    auto [brx, bry] = value_point(_headBr);
    double W = brx - tlx, H = bry - tly;
    if (!_landmarks.is_sequence() || _landmarks.size() < 4)
        throw TypeError("gaze needs four eye points, got " + _landmarks.repr());
    double x[4], y[4];
    // Converts the first four points from face box fractions to frame pixels and ignores later
    // ones. Points 0 and 1 belong to one eye, 2 and 3 to the other.
    for (int i = 0; i < 4; ++i) {
        auto [u, v] = value_point(_landmarks[i]);
        x[i] = u * W + tlx;
        y[i] = v * H + tly;
    }
    auto [gx, gy] = value_point(_gaze);
    // Each arrow starts halfway between the two points of its eye: x values of 120 and 140 give
    // 130.
    cv::Point A(trunc_px((x[0] + x[1]) / 2), trunc_px((y[0] + y[1]) / 2));
    cv::Point B(trunc_px((x[2] + x[3]) / 2), trunc_px((y[2] + y[3]) / 2));
    double arrowLength = 0.4 * W;
    // Both components scale with the box's width, so the arrow's direction does not depend on the
    // shape of the box. The y part is negated because image y grows downward: in a box 200 wide, a
    // gaze of (0.5, 0.5) gives a tip 40 pixels right and 40 up.
    int gazeArrow_x = trunc_px(gx * arrowLength);
    int gazeArrow_y = trunc_px(-gy * arrowLength);
    // Both arrows get the same offset, so they run parallel.
    cv::arrowedLine(frame, A, cv::Point(A.x + gazeArrow_x, A.y + gazeArrow_y), kGreen, 3);
    cv::arrowedLine(frame, B, cv::Point(B.x + gazeArrow_x, B.y + gazeArrow_y), kGreen, 3);
    return frame;
}

// ---------------------------------------------------------------------------------------------
FlagTextElement::FlagTextElement(const std::string& flag, std::string text, cv::Point at)
    : _keywords{{flag, kw::Any, std::nullopt}}, _text(std::move(text)), _at(at) {}

// The flag's name comes from the subclass, which is why this element keeps its table per object
// and not in a static. The keyword is required, and the text stays until an update brings a false
// value.
void FlagTextElement::assign(std::vector<Value>& args) { _on = args[0].truthy(); }

void FlagTextElement::update_display(cv::Mat& image) {
    if (_on) cv::putText(image, _text, _at, _font, 0.7, colour("red"), 1, cv::LINE_AA);
}

// The point is the bottom-left of the text. This line at y 440 and the next indicator at y 465 are
// 25 pixels apart, so both can show at once.
TranscribeModeElement::TranscribeModeElement() : FlagTextElement("transcribing", "Transcribe mode on", {10, 440}) {}

// Under the dictation indicator.
SpeechOffElement::SpeechOffElement() : FlagTextElement("off", "Spoken phrases are off", {10, 465}) {}

// ---------------------------------------------------------------------------------------------
const ParamTable& ExerciseDisplayElement::keywords() const {
    // Producers must send the key in exactly this spelling, or the update is refused. It is
    // declared as a dict because drawing calls `as_dict` with no check of its own.
    static const ParamTable params{{"exericses_repeats_dict", kw::Dict, std::nullopt}};
    return params;
}

void ExerciseDisplayElement::assign(std::vector<Value>& args) {
    // A deep copy, so the counts on screen stay as handed over even if the producer goes on
    // changing its own dict.
    _exercise_repeats_dict = args[0].deep_copy();
}

void ExerciseDisplayElement::update_display(cv::Mat& image) {
    // The texts are all built before the first one is drawn, so an error in a count leaves the
    // frame untouched.
    std::vector<std::string> rows;
    for (const auto& [name, count] : _exercise_repeats_dict.as_dict())
        rows.push_back(name.str() + ": " + count.str());
    for (size_t i = 0; i < rows.size(); ++i)
        cv::putText(image, rows[i], cv::Point(10, 30 * static_cast<int>(i + 1) + 25), _font, 0.8,
                    colour("blue"), 2, 0);
}

// ---------------------------------------------------------------------------------------------
const ParamTable& ExtremityCirclesElement::keywords() const {
    static const ParamTable params{{"extremity_circles_dict", kw::Dict, std::nullopt}};
    return params;
}

void ExtremityCirclesElement::assign(std::vector<Value>& args) {
    // Copied deeply for the same reason as the exercise counts: the producer may keep updating its
    // triggers between frames.
    _extremity_circles_dict = args[0].deep_copy();
}

void ExtremityCirclesElement::update_display(cv::Mat& image) {
    struct Circle {
        cv::Point centre;
        bool activated;
        std::string label;
        int radius;
    };
    // Entries are checked and converted in a first pass and drawn in a second, so one malformed
    // entry throws before any circle appears.
    std::vector<Circle> circles;
    for (const auto& [name, entry] : _extremity_circles_dict.as_dict()) {
        (void)name;
        if (!entry.is_sequence() || entry.size() < 3)
            throw TypeError("an extremity circle is (centre, activated, repeats[, radius]), got " + entry.repr());
        // A trigger updated before its centre was known has none: nothing to draw for it yet.
        if (entry[0].is_none()) continue;
        auto [x, y] = value_point(entry[0]);
        // A fourth value that is not a number, such as none, counts as left out and gives the
        // default radius.
        const bool sized = entry.size() > 3 && entry[3].is_number();
        circles.push_back({cv::Point(trunc_px(x), trunc_px(y)), entry[1].truthy(), entry[2].str(),
                           sized ? trunc_px(entry[3].as_float()) : kDefaultCircleRadius});
    }
    // Circles follow the dict's order, so where two overlap the later one lies on top, covering
    // the earlier label too.
    for (const Circle& c : circles) {
        cv::circle(image, c.centre, c.radius, c.activated ? colour("green") : colour("red"), -1);
        int baseline = 0;
        cv::Size size = cv::getTextSize(c.label, _font, 0.6, 2, &baseline);
        // Centres the label: half its width to the left and, since the anchor is the baseline,
        // half its height down. A label of 24 by 14 on a centre of (100, 100) starts at (88, 107).
        cv::Point org(c.centre.x - size.width / 2, c.centre.y + size.height / 2);
        cv::putText(image, c.label, org, _font, 0.6, colour("black"), 2, 0);
    }
}

}  // namespace zv
