/*
 * Checks the overlay elements that draw onto a camera-sized frame. A test hands an element its
 * state as a dict of keyword arguments through update, then calls update_display on a frame and
 * samples pixels. Updates with wrong keys must be refused and leave the earlier state drawable,
 * while left-out optional keys fall back to their defaults. Geometry is checked at single pixels
 * chosen just inside and just outside a shape. The last test draws each listed element on a fixed
 * frame and compares the whole picture with a stored image.
 */
#include "scripts/tools/display_element.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "scripts/core/errors.h"
#include "tests/support/golden.h"

using zv::Value;

namespace {

// The unit depends on the element that receives the point: the nose box takes fractions of the
// frame, the face box and the circles take pixels.
Value pt(double x, double y) { return Value::tuple({x, y}); }

// OpenCV addresses a pixel by row and then column, so the order is swapped here and the tests can
// write x before y.
cv::Vec3b at(const cv::Mat& m, int x, int y) { return m.at<cv::Vec3b>(y, x); }

// Channels are in OpenCV's order of blue, green, red, so (255, 0, 0) is blue.
const cv::Vec3b kBlack(0, 0, 0), kBlue(255, 0, 0), kGreen(0, 255, 0), kRed(0, 0, 255),
    kWhite(255, 255, 255), kCyan(255, 255, 0);

// The cv::Mat constructor takes rows before columns, hence the height first.
cv::Mat black(int w = 640, int h = 480) { return cv::Mat(h, w, CV_8UC3, cv::Scalar(0, 0, 0)); }

// x and y give the top left corner. The fields match what the keyboard element reads, and the
// action is none because drawing is all that is tested.
Value button(const char* text, int x, int y, int w, int h, Value bg = Value::tuple({120, 40, 10})) {
    return Value::dict({{"text", text}, {"x", x}, {"y", y}, {"width", w}, {"height", h},
                        {"font_size", 0.8}, {"bg_colour", bg}, {"action", Value()}});
}

// Kind and message of the error that `fn` raises.
template <class Fn>
std::pair<std::string, std::string> error_of(Fn fn) {
    // Exceptions outside zv::Error are not caught and fail the running test. The kind "none" marks
    // a call that raised nothing, so it cannot be mistaken for a refusal.
    try {
        fn();
    } catch (const zv::Error& e) {
        return {e.kind(), e.what()};
    }
    return {"none", ""};
}

// countNonZero accepts a single channel, so the image is viewed as one channel first. The result
// counts differing channel values, not pixels: one pixel that goes from black to white counts as
// 3.
int differing(const cv::Mat& a, const cv::Mat& b) {
    cv::Mat d;
    cv::absdiff(a, b, d);
    return cv::countNonZero(d.reshape(1));
}

}  // namespace

// ------------------------------------------------------------------------------- keyword update

TEST(DisplayElementUpdate, RefusesUnknownAndMissingKeysWithoutChangingState) {
    // The frame size is given as height and then width.
    zv::NoseBoxElement box(480, 640);
    // Gives the element a complete state, so that the refused updates below have something they
    // could wrongly overwrite.
    box.update(Value::dict({{"nose_box_size", 0.1}, {"nose_point", pt(0.25, 0.75)}, {"nose_box_centre", pt(0.5, 0.5)}}));

    // The first case carries valid new values beside the unknown key, so a partial update would
    // show in the drawing. The next two fix the wording of the list: two names are joined by
    // "and", three also take commas.
    struct Case {
        Value args;
        std::string message;
    } cases[] = {
        {Value::dict({{"nose_box_size", 0.2}, {"nose_point", pt(0.1, 0.1)}, {"nose_box_centre", Value()}, {"extra", 1}}),
         "update() got an unexpected keyword argument 'extra'"},
        {Value::dict({{"nose_box_size", 0.2}}),
         "update() missing 2 required positional arguments: 'nose_point' and 'nose_box_centre'"},
        {Value::dict(), "update() missing 3 required positional arguments: 'nose_box_size', 'nose_point', and "
                        "'nose_box_centre'"},
        {Value::list({1}), "update() argument after ** must be a mapping, not list"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(error_of([&] { box.update(c.args); }), std::make_pair(std::string("TypeError"), c.message));
        // The earlier state is still drawn: box, line and the nose dot.
        cv::Mat frame = black();
        box.update_display(frame);
        // The box reaches 0.1 of the frame to each side of its centre: 320 - 64 = 256 and 240 - 48
        // = 192. The nose point lies at 0.25 * 640 = 160 and 0.75 * 480 = 360.
        EXPECT_EQ(at(frame, 256, 192), kBlue);
        EXPECT_EQ(at(frame, 160, 360), kRed);
    }
}

TEST(DisplayElementUpdate, LeftOutKeysTakeTheirDefaults) {
    zv::AreaOfInterestElement aoi(480, 640);
    aoi.update(Value::dict({{"width_spacing", 0.5}, {"height_spacing", 0.5}}));
    ASSERT_TRUE(aoi.aoi_start());
    aoi.update(Value::dict());  // both default to none: hidden
    // The start point is empty while the area is hidden, so callers must test it before reading
    // it.
    EXPECT_FALSE(aoi.aoi_start());
    cv::Mat frame = black();
    aoi.update_display(frame);
    EXPECT_EQ(cv::countNonZero(frame.reshape(1)), 0);

    // Only one spacing breaks the element's contract: refused, the rectangle stays.
    aoi.update(Value::dict({{"width_spacing", 0.5}, {"height_spacing", 0.5}}));
    EXPECT_THROW(aoi.update(Value::dict({{"width_spacing", 0.3}})), zv::TypeError);
    // With spacing 0.5 the corner is at 640 * 0.5 / 2 = 160 and 480 * 0.5 / 2 = 120. Seeing it
    // again shows that the refused update changed nothing.
    EXPECT_EQ(*aoi.aoi_start(), cv::Point(160, 120));

    // An update of the face box with only one corner resets the other: nothing is drawn.
    zv::FaceBoxElement face;
    face.update(Value::dict({{"tl", pt(10, 10)}, {"br", pt(50, 50)}}));
    // An update states the whole box anew, so a corner that is left out is cleared and not kept
    // from the call before.
    face.update(Value::dict({{"tl", pt(10, 10)}}));
    frame = black();
    face.update_display(frame);
    EXPECT_EQ(cv::countNonZero(frame.reshape(1)), 0);
}

TEST(DisplayElementUpdate, BaseOperationsAreNotImplemented) {
    zv::DisplayElement base;
    cv::Mat frame = black(4, 4);
    EXPECT_THROW(base.update(Value::dict()), zv::NotImplementedError);
    EXPECT_THROW(base.update_display(frame), zv::NotImplementedError);
}

// ------------------------------------------------------------------------------- geometry

TEST(AreaOfInterestElement, RectangleIsCentredAndTruncated) {
    // The spacing is the share of the frame that the rectangle covers, and the rest is split
    // evenly. For 0.3 of 640 the margin is 640 * 0.7 / 2 = 224, so it runs from 224 to 416.
    struct Case {
        int width;
        double ws, hs;
        cv::Point start, end;
    } cases[] = {
        {640, 0.5, 0.5, {160, 120}, {480, 360}},
        {640, 1.0, 1.0, {0, 0}, {640, 480}},
        {640, 0.3, 0.4, {224, 144}, {416, 336}},
        {641, 0.5, 0.5, {160, 120}, {480, 360}},  // 160.25 and 480.75 truncate, not round
    };
    for (const Case& c : cases) {
        zv::AreaOfInterestElement aoi(480, c.width);
        aoi.update(Value::dict({{"width_spacing", c.ws}, {"height_spacing", c.hs}}));
        EXPECT_EQ(*aoi.aoi_start(), c.start);
        EXPECT_EQ(*aoi.aoi_end(), c.end);
    }
    zv::AreaOfInterestElement aoi(480, 640);
    aoi.update(Value::dict({{"width_spacing", 0.5}, {"height_spacing", 0.5}}));
    cv::Mat frame = black();
    aoi.update_display(frame);
    EXPECT_EQ(at(frame, 160, 120), kBlue);
    EXPECT_EQ(at(frame, 480, 360), kBlue);
    // One step inward from the corner is already background, which rules out both a filled
    // rectangle and a thicker line.
    EXPECT_EQ(at(frame, 161, 121), kBlack);  // an outline, one pixel thick
}

TEST(NoseBoxElement, BoxLineAndDotFollowTheRememberedNosePoint) {
    zv::NoseBoxElement box(480, 640);
    // Box alone before any nose point.
    box.update(Value::dict({{"nose_box_size", 0.1}, {"nose_point", Value()}, {"nose_box_centre", pt(0.5, 0.5)}}));
    cv::Mat frame = black();
    box.update_display(frame);
    EXPECT_EQ(at(frame, 256, 192), kBlue);
    EXPECT_EQ(at(frame, 384, 288), kBlue);
    // Without a nose point there is no line, so the centre of the box stays black.
    EXPECT_EQ(at(frame, 320, 240), kBlack);

    // Nothing is drawn between this update and the next one, so the nose point has to be
    // remembered by update itself and not by drawing.
    box.update(Value::dict({{"nose_box_size", 0.1}, {"nose_point", pt(0.25, 0.75)}, {"nose_box_centre", pt(0.5, 0.5)}}));
    // Removed: nothing drawn although the nose point is remembered.
    box.update(Value::dict({{"nose_box_size", Value()}, {"nose_point", Value()}, {"nose_box_centre", Value()}}));
    frame = black();
    box.update_display(frame);
    EXPECT_EQ(cv::countNonZero(frame.reshape(1)), 0);

    // Back with a centre but no new nose point: the old one is drawn again.
    box.update(Value::dict({{"nose_box_size", 0.1}, {"nose_point", Value()}, {"nose_box_centre", pt(0.5, 0.5)}}));
    frame = black();
    box.update_display(frame);
    EXPECT_EQ(at(frame, 320, 240), kGreen);  // line from the box centre...
    EXPECT_EQ(at(frame, 160, 360), kRed);    // ...to the red dot on the nose
    // Four pixels from the centre is still red, so the mark is a disc and not a single pixel.
    EXPECT_EQ(at(frame, 164, 360), kRed);
}

TEST(ActiveModeNameElement, NoneKeepsThePreviousName) {
    zv::ActiveModeNameElement name;
    cv::Mat frame(480, 640, CV_8UC3, cv::Scalar(255, 255, 255));
    // Before a name is given, drawing must leave the frame unchanged.
    name.update_display(frame);
    EXPECT_EQ(differing(frame, cv::Mat(480, 640, CV_8UC3, cv::Scalar(255, 255, 255))), 0);

    name.update(Value::dict({{"name", "hand_mouse"}}));
    name.update(Value::dict({{"name", Value()}}));
    cv::Mat named = frame.clone();
    name.update_display(named);
    // The expected picture comes from a second element that was given the name once, so the test
    // does not depend on where or how the text is drawn.
    zv::ActiveModeNameElement reference;
    reference.update(Value::dict({{"name", "hand_mouse"}}));
    cv::Mat expected = frame.clone();
    reference.update_display(expected);
    EXPECT_EQ(differing(named, expected), 0);
    // Guards the comparison above: two frames with no text at all would also be equal.
    EXPECT_GT(differing(named, frame), 0);
}

TEST(InAirKeyboardElement, KeysHighlightByIdentityAndBlendWithAlpha) {
    zv::InAirKeyboardElement kb(1.0);
    Value normal = button("a", 100, 200, 50, 40);
    Value hovered = button("b", 200, 200, 50, 40);
    Value clicked = button("c", 300, 200, 50, 40);
    // Buttons are keyed by their centre: "a" starts at (100, 200) and measures 50 by 40, so its
    // centre is (125, 220).
    Value buttons = Value::dict({{pt(125, 220), normal}, {pt(225, 220), hovered}, {pt(325, 220), clicked}});
    // An equal copy of "a" in the hovered list is not the key itself.
    kb.update(Value::dict({{"buttons", buttons},
                           {"hovered_keys", Value::list({hovered, clicked, normal.deep_copy()})},
                           {"clicked_keys", Value::list({clicked, normal})},
                           {"ask_qola", false}}));
    cv::Mat frame = black();
    kb.update_display(frame);
    // A click alone does not change the colour. "a" is in the clicked list, but the hovered list
    // holds only a copy of it, so matching by value instead of by identity would turn it green.
    EXPECT_EQ(at(frame, 100, 200), cv::Vec3b(120, 40, 10));  // own colour: clicked but not hovered
    // The corner at x + width and y + height still belongs to the key, and one pixel further is
    // background.
    EXPECT_EQ(at(frame, 150, 240), cv::Vec3b(120, 40, 10));
    EXPECT_EQ(at(frame, 151, 241), kBlack);
    EXPECT_EQ(at(frame, 201, 201), kWhite);  // hovered
    EXPECT_EQ(at(frame, 301, 201), kGreen);  // hovered and clicked

    // Opacity: 0 leaves the frame as it was, 0.8 of white over black gives 204.
    for (auto [alpha, value] : {std::pair{0.0, 0}, std::pair{0.8, 204}}) {
        // Full opacity was covered above. Here 0.8 * 255 = 204 fixes how the key is mixed with a
        // black frame, and 0 must make it vanish.
        zv::InAirKeyboardElement faded(alpha);
        faded.update(Value::dict({{"buttons", buttons}, {"hovered_keys", Value::list({hovered})},
                                  {"clicked_keys", Value::list()}, {"ask_qola", false}}));
        frame = black();
        faded.update_display(frame);
        EXPECT_EQ(at(frame, 201, 201), cv::Vec3b(value, value, value)) << alpha;
    }

    // Cleared keyboard leaves the frame untouched; the listening key shows with no keys at all.
    kb.update(Value::dict({{"buttons", Value::dict()}, {"hovered_keys", Value::set()},
                           {"clicked_keys", Value::set()}, {"ask_qola", false}}));
    // A picture with varying colours shows unwanted changes that might go unnoticed on plain
    // black.
    cv::Mat gradient = zv::test::golden_frame();
    frame = gradient.clone();
    kb.update_display(frame);
    EXPECT_EQ(differing(frame, gradient), 0);
    kb.update(Value::dict({{"buttons", Value::dict()}, {"hovered_keys", Value::set()},
                           {"clicked_keys", Value::set()}, {"ask_qola", true}}));
    frame = black();
    // The listening key is black, so the background must not be.
    frame.setTo(cv::Scalar(50, 50, 50));
    kb.update_display(frame);
    EXPECT_EQ(at(frame, 266, 376), kBlack);
    // The key still covers (390, 420), and the next check one pixel further shows the untouched
    // grey.
    EXPECT_EQ(at(frame, 390, 420), kBlack);
    EXPECT_EQ(at(frame, 391, 421), cv::Vec3b(50, 50, 50));
}

TEST(FaceAndGazeElements, GeometryOfTheDiagnosticOverlays) {
    Value tl = pt(100, 100), br = pt(200, 300);
    // The face box gives the centre (150, 200), and an axis seen from the side is 40 pixels long.
    // Without rotation red points right to 190, green points up to 160, and blue points at the
    // viewer and shrinks to a dot. A yaw of 90 degrees swaps the roles of red and blue.
    struct AxisCase {
        double yaw, pitch, roll;
        cv::Point red_end, green_end, blue_end;
    } axes[] = {
        {0, 0, 0, {190, 200}, {150, 160}, {150, 200}},
        {90, 0, 0, {150, 200}, {150, 160}, {190, 200}},
    };
    for (const AxisCase& c : axes) {
        zv::HeadPosElement head;
        head.update(Value::dict({{"headInfo", Value::list({c.yaw, c.pitch, c.roll})}, {"headTl", tl}, {"headBr", br}}));
        cv::Mat frame = black();
        head.update_display(frame);
        // An axis of zero length ends at the centre, where the last drawn axis wins.
        if (c.red_end != cv::Point(150, 200)) {
            EXPECT_EQ(at(frame, c.red_end.x, c.red_end.y), kRed);
        }
        EXPECT_EQ(at(frame, c.green_end.x, c.green_end.y), kGreen);
        if (c.blue_end != cv::Point(150, 200)) {
            EXPECT_EQ(at(frame, c.blue_end.x, c.blue_end.y), kBlue);
        }
        // The axes meet at the centre, so its colour tells the drawing order: blue comes last.
        EXPECT_EQ(at(frame, 150, 200), kBlue);
        // Five pixels past the ends of the unrotated red and green axes must be empty, which
        // limits their length.
        EXPECT_EQ(at(frame, 195, 200), kBlack);
        EXPECT_EQ(at(frame, 150, 155), kBlack);
    }

    zv::FaceLandMarkElement marks;
    // Landmarks are fractions of the face box, not of the frame: 100 + 0.5 * 100 = 150 and 100 +
    // 0.5 * 200 = 200.
    marks.update(Value::dict({{"landmarks", Value::list({pt(0.5, 0.5)})}, {"headTl", tl}, {"headBr", br}}));
    cv::Mat frame = black();
    marks.update_display(frame);
    EXPECT_EQ(at(frame, 152, 200), kCyan);
    EXPECT_EQ(at(frame, 148, 200), kCyan);
    // The dot covers two pixels to either side of its centre but not six.
    EXPECT_EQ(at(frame, 156, 200), kBlack);
    marks.update(Value::dict({{"headTl", tl}, {"headBr", br}}));  // no points: nothing, no failure
    frame = black();
    marks.update_display(frame);
    EXPECT_EQ(cv::countNonZero(frame.reshape(1)), 0);

    zv::EyeGazeElement gaze;
    // The first four landmarks form two pairs whose middles are (130, 180) and (170, 180). From
    // each middle a line runs 20 pixels right and 20 up, to (150, 160) and (190, 160). The sampled
    // points lie on these two lines.
    gaze.update(Value::dict({{"headTl", tl},
                             {"headBr", br},
                             {"landmarks", Value::list({pt(0.2, 0.4), pt(0.4, 0.4), pt(0.6, 0.4), pt(0.8, 0.4), pt(0.9, 0.9)})},
                             {"gaze", Value::list({0.5, 0.5, -1})}}));
    frame = black();
    gaze.update_display(frame);
    for (cv::Point p : {cv::Point(130, 180), cv::Point(140, 170), cv::Point(150, 160), cv::Point(170, 180),
                        cv::Point(190, 160)})
        EXPECT_EQ(at(frame, p.x, p.y), kGreen) << p;
    EXPECT_EQ(at(frame, 190, 190), kBlack);  // the fifth point is not used
}

TEST(DrawText, SplitsLinesAndDrawsNoStrayCarriageReturns) {
    // cv::Mat takes the height first when black is called with width 300 and height 120, so both
    // pictures are wide and low.
    cv::Mat split = black(300, 120), single = black(300, 120);
    zv::draw_text(split, "yaw: 1 \r\n pitch: 2 \r\n", cv::Point2d(0, 0));
    // The first line alone must look exactly like the first line of the block.
    zv::draw_text(single, "yaw: 1 ", cv::Point2d(0, 0));
    // The comparison covers the top 18 rows, which belong to the first line. A carriage return
    // drawn as a glyph would make the two strips differ.
    cv::Mat top_split = split(cv::Rect(0, 0, 300, 18)), top_single = single(cv::Rect(0, 0, 300, 18));
    EXPECT_EQ(differing(top_split, top_single), 0);
    EXPECT_GT(cv::countNonZero(split(cv::Rect(0, 20, 300, 20)).reshape(1)), 0);  // the second line
    // The text ends with a line break, so splitting it leaves an empty piece at the end, which
    // must not mark the frame.
    EXPECT_EQ(cv::countNonZero(split(cv::Rect(0, 45, 300, 75)).reshape(1)), 0);  // no empty third line
}

TEST(ExtremityCirclesElement, EntryWithoutCentreIsSkipped) {
    zv::ExtremityCirclesElement circles;
    // Each entry starts with a centre, a flag and a number. The middle entry has no centre, and an
    // entry after it is needed to show that drawing goes on past the skipped one.
    circles.update(Value::dict({{"extremity_circles_dict",
                                 Value::dict({{"left", Value::tuple({pt(100, 100), false, 3})},
                                              {"late", Value::tuple({Value(), true, 1})},
                                              {"right", Value::tuple({pt(300, 100), true, 12})}})}}));
    cv::Mat frame = black();
    ASSERT_NO_THROW(circles.update_display(frame));
    // The sample lies 25 pixels above the centre, inside the default radius of 30. The flag picks
    // the colour: false gives red and true gives green.
    EXPECT_EQ(at(frame, 100, 75), kRed);
    EXPECT_EQ(at(frame, 300, 75), kGreen);
    EXPECT_THROW(circles.update(Value::dict({{"extremity_circles_dict", Value::dict()}, {"x", 1}})), zv::TypeError);
    frame = black();
    circles.update_display(frame);
    EXPECT_EQ(at(frame, 300, 75), kGreen);  // the refused update kept the state
}

// The disc drawn is the one a touch is tested against: of the radius the record gives.
TEST(ExtremityCirclesElement, DrawsTheDiscOfTheGivenRadius) {
    zv::ExtremityCirclesElement circles;
    // The fourth field of an entry is the radius and may be left out. One circle of each form is
    // drawn.
    circles.update(Value::dict({{"extremity_circles_dict",
                                 Value::dict({{"wide", Value::tuple({pt(200, 200), false, 0, 45.5})},
                                              {"plain", Value::tuple({pt(450, 200), false, 0})}})}}));
    cv::Mat frame = black();
    circles.update_display(frame);
    // With a radius of 45.5 the disc still covers 44 pixels from its centre and no longer covers
    // 47. The margin leaves room for rounding at the edge.
    EXPECT_EQ(at(frame, 200 + 44, 200), kRed);
    EXPECT_NE(at(frame, 200 + 47, 200), kRed);
    EXPECT_EQ(at(frame, 450 + 29, 200), kRed);  // no radius given: 30 pixels
    EXPECT_NE(at(frame, 450 + 32, 200), kRed);
}

// ------------------------------------------------------------------------------- golden images

namespace {

// The name also identifies the stored image, so renaming a case means renaming its image. A
// factory is kept instead of an element because constructors differ in their arguments.
struct GoldenCase {
    const char* name;
    std::function<std::unique_ptr<zv::DisplayElement>()> make;
    Value state;
};

// Covers the looks a key can have in one picture: "q" is plain, "w" is hovered, "e" is hovered and
// clicked, and "space" is wide with its own colour. The hovered and clicked lists use the same
// values as the buttons, since keys are matched by identity.
Value keyboard_state() {
    Value q = button("q", 40, 300, 60, 60);
    Value w = button("w", 105, 300, 60, 60, Value::tuple({0, 0, 160}));
    Value e = button("e", 170, 300, 60, 60);
    Value space = button("space", 235, 300, 200, 60, Value::tuple({90, 90, 90}));
    // The keys of this dict are the centres: "q" lies at 40 + 30 = 70 and "space" at 235 + 100 =
    // 335.
    Value buttons = Value::dict({{pt(70, 330), q}, {pt(135, 330), w}, {pt(200, 330), e}, {pt(335, 330), space}});
    return Value::dict({{"buttons", buttons},
                        {"hovered_keys", Value::list({w, e})},
                        {"clicked_keys", Value::list({e})},
                        {"ask_qola", true}});
}

}  // namespace

TEST(DisplayElementGolden, EachElementOnAFixedFrame) {
    // The corners have fractions on purpose, so a change in how they are turned into whole pixels
    // can show in the stored images.
    Value tl = pt(220.4, 120.8), br = pt(420.6, 380.2);
    // Shared by two cases: the landmark overlay gets five points, while the gaze overlay draws
    // from the first four.
    Value five = Value::list({pt(0.3, 0.35), pt(0.45, 0.35), pt(0.55, 0.35), pt(0.7, 0.35), pt(0.5, 0.8)});
    // The circle called "edge" is centred at (630, 470), so its default radius of 30 reaches past
    // a 640 by 480 frame and has to be clipped. The circle centres here are lists, where the tests
    // above pass tuples.
    GoldenCase cases[] = {
        {"area_of_interest", [] { return std::make_unique<zv::AreaOfInterestElement>(480, 640); },
         Value::dict({{"width_spacing", 0.6}, {"height_spacing", 0.5}})},
        {"nose_box", [] { return std::make_unique<zv::NoseBoxElement>(480, 640); },
         Value::dict({{"nose_box_size", 0.1}, {"nose_point", pt(0.25, 0.75)}, {"nose_box_centre", pt(0.5, 0.5)}})},
        {"active_mode_name", [] { return std::make_unique<zv::ActiveModeNameElement>(); },
         Value::dict({{"name", "hand_mouse_mode"}})},
        {"in_air_keyboard", [] { return std::make_unique<zv::InAirKeyboardElement>(0.8); }, keyboard_state()},
        {"face_box", [] { return std::make_unique<zv::FaceBoxElement>(); }, Value::dict({{"tl", tl}, {"br", br}})},
        {"head_pos", [] { return std::make_unique<zv::HeadPosElement>(); },
         Value::dict({{"headInfo", Value::list({12.5, -20.0, 7})}, {"headTl", tl}, {"headBr", br}})},
        {"face_landmarks", [] { return std::make_unique<zv::FaceLandMarkElement>(); },
         Value::dict({{"landmarks", five}, {"headTl", tl}, {"headBr", br}})},
        {"eye_gaze", [] { return std::make_unique<zv::EyeGazeElement>(); },
         Value::dict({{"headTl", tl}, {"headBr", br}, {"landmarks", five}, {"gaze", Value::list({0.4, 0.3, -0.8})}})},
        {"transcribe", [] { return std::make_unique<zv::TranscribeModeElement>(); },
         Value::dict({{"transcribing", true}})},
        {"speech_off", [] { return std::make_unique<zv::SpeechOffElement>(); }, Value::dict({{"off", true}})},
        {"exercise_display", [] { return std::make_unique<zv::ExerciseDisplayElement>(); },
         Value::dict({{"exericses_repeats_dict", Value::dict({{"squat", 4}, {"walking", 12}, {"jumping_jack", 0}})}})},
        {"extremity_circles", [] { return std::make_unique<zv::ExtremityCirclesElement>(); },
         Value::dict({{"extremity_circles_dict",
                       Value::dict({{"left_hand", Value::tuple({Value::list({120, 150}), false, 7})},
                                    {"right_hand", Value::tuple({Value::list({520, 150}), true, 42})},
                                    {"head", Value::tuple({Value::list({320, 60}), false, 105})},
                                    {"edge", Value::tuple({Value::list({630, 470}), true, 3})}})}})},
    };
    for (const GoldenCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto element = c.make();
        // The state must be set before drawing, and both calls go through the base class, as they
        // would for a mixed collection of elements.
        element->update(c.state);
        // Each case starts from a fresh frame, so what one element draws cannot show up in the
        // picture of the next.
        cv::Mat frame = zv::test::golden_frame();
        element->update_display(frame);
        // A mismatch does not stop the loop, so one run reports each element whose picture has
        // changed, with its name from the trace above.
        EXPECT_TRUE(zv::test::matches_golden(frame, c.name));
    }
}
