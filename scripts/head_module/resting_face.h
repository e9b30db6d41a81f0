#pragma once
// What one person's mouth measures at rest, learned frame by frame from the frames their face is
// seen in: how wide a mouth is against the jaw, and how far open, differs from one face to the
// next by as much as a smile widens it, so an expression is measured against the face's own rest.
// The rest is learned only from frames in which the mouth is closed, seen clearly and has not
// moved for a second and a half (CALM_FRAMES): talk opens and narrows the mouth syllable after
// syllable (to 0.89-0.94 of its closed width), and a rest learned from it would make a closed
// mouth read as a smile after some seconds of talk. It is the median of the last few hundred such
// frames (about ten seconds of a still face), so a smile or an opened mouth of a second or two
// leaves it where it was, and only an expression held for most of that time becomes the face's
// rest. It also keeps the last frames' mouth, to tell a mouth held still from one that moves (talk,
// a laugh).
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

namespace zv {

class RestingFace {
public:
    // The still frames the rest is learned over.
    static constexpr size_t FRAMES = 300;
    // Still frames seen before the rest is taken as known (two thirds of a second).
    static constexpr size_t LEARNED = 20;
    // Which quantile of them is the rest.
    static constexpr double QUANTILE = 0.5;
    // A still mouth: its aspect ratio (the mean of two frames running) has moved no more than
    // STILL_MAR (past a detector's jitter of a pixel or two) over the last STILL_FRAMES frames
    // (0.2 s), and it has been
    // moving in no more than ONSET_FRAMES of the last CALM_FRAMES (1.5 s): a smile moves the
    // mouth once as it comes (it may part the lips) and is still as soon as it is held; talk
    // and a laugh keep moving it, also while the face smiles.
    static constexpr size_t STILL_FRAMES = 8;
    static constexpr double STILL_MAR = 0.1;
    static constexpr size_t CALM_FRAMES = 45;
    static constexpr size_t ONSET_FRAMES = 12;
    // A mouth open further than this is no rest.
    static constexpr double CLOSED_MAR = 0.3;

    // This rest with one more frame's measures; `clear`: the mouth was seen clearly (not
    // covered); `wide`: it is wider than at rest (as the caller judges a smile). A frame whose
    // mouth is not seen clearly, or whose measures are not finite (a degenerate shape), breaks
    // the stillness and teaches nothing of the rest.
    std::shared_ptr<const RestingFace> with(double mouth_width_ratio, double mar, bool clear = true,
                                            bool wide = false) const;

    // None before any still frame.
    std::optional<double> mouth_width_ratio() const { return _width; }
    std::optional<double> mar() const { return _mar; }
    // Still frames learned from.
    size_t frames() const { return _widths.size(); }
    bool known() const { return _width && frames() >= LEARNED; }
    // Whether the mouth is held still and seen clearly (above).
    bool mouth_still() const;
    // Whether it is held still, and was calm when it last became wide and has not moved since
    // it came: talk that goes on while the face smiles is no smile held, however still the
    // mouth is between two words.
    bool held_wide() const { return _wide_calm && mouth_still(); }

private:
    // Oldest first.
    std::vector<float> _widths, _mars;
    std::optional<double> _width, _mar;
    // The last frames' mouth aspect ratios, oldest first; cleared by a frame not seen clearly.
    std::vector<float> _recent;
    // Frames seen, and those of the last CALM_FRAMES in which the mouth was moving.
    size_t _frame = 0;
    std::vector<size_t> _moved;
    bool _wide = false, _wide_calm = false;
    size_t _wide_at = 0;  // the frame it last became wide
};

using RestingFacePtr = std::shared_ptr<const RestingFace>;

}  // namespace zv
