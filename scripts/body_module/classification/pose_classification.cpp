#include "scripts/body_module/classification/pose_classification.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <utility>

#include "scripts/body_module/body_landmark_detector.h"
#include "scripts/core/errors.h"
#include "scripts/tools/json_editors/json_editor.h"
#include "scripts/tools/value.h"

namespace zv {

namespace {

namespace fs = std::filesystem;

int row(const char* name) { return pose_landmark_index(name); }

const int kLeftHip = row("left_hip"), kRightHip = row("right_hip");
const int kLeftShoulder = row("left_shoulder"), kRightShoulder = row("right_shoulder");

// The embedding's rows as (from, to) pairs of pose rows; the first row joins the hip and
// shoulder midpoints instead. The last two are the forearms: without them a curl with the
// elbows kept at the sides would look like standing.
const std::array<std::pair<int, int>, 20> kDistanceRows{{
    {row("left_hip"), row("left_knee")},           {row("right_hip"), row("right_knee")},
    {row("left_knee"), row("left_ankle")},         {row("right_knee"), row("right_ankle")},
    {row("left_shoulder"), row("left_knee")},      {row("right_shoulder"), row("right_knee")},
    {row("left_ankle"), row("right_ankle")},       {row("left_shoulder"), row("left_elbow")},
    {row("right_shoulder"), row("right_elbow")},   {row("left_elbow"), row("left_knee")},
    {row("right_elbow"), row("right_knee")},       {row("left_hip"), row("left_ankle")},
    {row("right_hip"), row("right_ankle")},        {row("left_shoulder"), row("left_ankle")},
    {row("right_shoulder"), row("right_ankle")},   {row("left_shoulder"), row("right_shoulder")},
    {row("left_knee"), row("right_knee")},         {row("left_ankle"), row("right_ankle")},
    {row("left_elbow"), row("left_wrist")},        {row("right_elbow"), row("right_wrist")},
}};

constexpr size_t kSampleValues = 99;

// The tracker's depth is in frame widths, x and y in pixels: in pixels of the 640-pixel-wide
// picture the samples are measured in (and the camera setting asks for), a step towards the
// camera weighs as one sideways does, not a 640th of it.
constexpr float kDepthScale = 640;

cv::Vec3f average(const LandmarkArray& l, int from, int to) { return (l[from] + l[to]) * 0.5f; }

// Differences in z weigh a fifth of those in x and y.
float weighted_distance(const PoseEmbedding& a, const PoseEmbedding& b) {
    float sum = 0;
    for (size_t r = 0; r < a.size(); ++r) {
        const float dx = a[r][0] - b[r][0], dy = a[r][1] - b[r][1], dz = (a[r][2] - b[r][2]) * 0.2f;
        sum += dx * dx + dy * dy + dz * dz;
    }
    return std::sqrt(sum);
}

// Splits one CSV line: fields separated by ",", double quotes around a field may hold commas
// and doubled quotes.
std::vector<std::string> csv_fields(const std::string& line) {
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                fields.back() += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                fields.back() += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

// A decimal number as a 32-bit float, surrounding blanks allowed; nothing otherwise. It is read
// as a double first, so a number too small for a float is the nearest float (0), not a fault; one
// too large becomes infinite.
std::optional<float> parse_float(std::string text) {
    const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
    text.erase(text.begin(), std::find_if_not(text.begin(), text.end(), blank));
    text.erase(std::find_if_not(text.rbegin(), text.rend(), blank).base(), text.end());
    if (!text.empty() && text[0] == '+') text.erase(0, 1);
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || end != text.data() + text.size()) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        // Out of even a double's range: beneath it when the exponent is negative.
        const size_t e = text.find_first_of("eE");
        const bool tiny = e != std::string::npos && e + 1 < text.size() && text[e + 1] == '-';
        const float magnitude = tiny ? 0.0f : std::numeric_limits<float>::infinity();
        return text[0] == '-' ? -magnitude : magnitude;
    }
    if (ec != std::errc()) return std::nullopt;
    return static_cast<float>(value);
}

// A field as an error quotes it: a long one only by its start.
std::string quoted_field(const std::string& field) {
    constexpr size_t kShown = 40;
    if (field.size() <= kShown) return "'" + field + "'";
    size_t cut = kShown;
    while (cut > 0 && (static_cast<unsigned char>(field[cut]) & 0xC0) == 0x80) --cut;  // whole UTF-8 characters
    return "'" + field.substr(0, cut) + "...' (" + std::to_string(field.size()) + " bytes)";
}

[[noreturn]] void bad_row(const fs::path& file, size_t row_number, const std::string& fault) {
    throw ValueError({"Pose sample file ", file.string(), ", row ", std::to_string(row_number), ": ", fault});
}

std::string base_name(const std::string& file_name) { return file_name.substr(0, file_name.size() - 4); }

std::string class_name_of(std::string base) {
    static const std::string calibrated = "_calibrated";
    for (size_t at; (at = base.find(calibrated)) != std::string::npos;) base.erase(at, calibrated.size());
    return base;
}

fs::path sample_folder(const std::string& exercise_mode) {
    return fs::path(get_data_folder()) / "ml_models" / "body" / exercise_mode;
}

}  // namespace

float FullBodyPoseEmbedder::_get_pose_size(const LandmarkArray& landmarks, float torso_size_factor) const {
    const cv::Vec3f hips = average(landmarks, kLeftHip, kRightHip);
    const cv::Vec3f shoulders = average(landmarks, kLeftShoulder, kRightShoulder);
    const float torso_size = std::hypot(shoulders[0] - hips[0], shoulders[1] - hips[1]);
    float max_dist = 0;
    for (const cv::Vec3f& l : landmarks) max_dist = std::max(max_dist, std::hypot(l[0] - hips[0], l[1] - hips[1]));
    return std::max(torso_size * torso_size_factor, max_dist);
}

std::optional<LandmarkArray> FullBodyPoseEmbedder::_normalisation(const LandmarkArray& landmarks) const {
    LandmarkArray normalised = landmarks;
    const cv::Vec3f pose_center = average(normalised, kLeftHip, kRightHip);
    for (cv::Vec3f& l : normalised) {
        l -= pose_center;
        l[2] *= kDepthScale;
    }
    const float pose_size = _get_pose_size(normalised, _torso_size_factor);
    if (!(pose_size > 0) || !std::isfinite(pose_size)) return std::nullopt;
    for (cv::Vec3f& l : normalised) l = l / pose_size * 100.0f;
    return normalised;
}

PoseEmbedding FullBodyPoseEmbedder::_convert_to_vector(const LandmarkArray& l) const {
    PoseEmbedding embedding;
    embedding[0] = average(l, kLeftShoulder, kRightShoulder) - average(l, kLeftHip, kRightHip);
    for (size_t i = 0; i < kDistanceRows.size(); ++i)
        embedding[i + 1] = l[kDistanceRows[i].second] - l[kDistanceRows[i].first];
    return embedding;
}

std::optional<PoseEmbedding> FullBodyPoseEmbedder::operator()(const LandmarkArray& landmarks) const {
    const std::optional<LandmarkArray> normalised = _normalisation(landmarks);
    if (!normalised) return std::nullopt;
    // What is checked is what the distances use: a finite coordinate can still overflow once
    // scaled or subtracted, and one NaN distance would vote in every classification.
    const PoseEmbedding embedding = _convert_to_vector(*normalised);
    for (const cv::Vec3f& row : embedding)
        if (!std::isfinite(row[0]) || !std::isfinite(row[1]) || !std::isfinite(row[2])) return std::nullopt;
    return embedding;
}

PoseClassification::PoseClassification(const std::optional<NameSet>& used_exercises)
    : _no_equipment_pose_samples(load_samples("no_equipment", _pose_embedder, used_exercises)),
      _equipment_pose_samples(load_samples("equipment", _pose_embedder, used_exercises)) {}

std::vector<PoseSample> PoseClassification::load_samples(const std::string& exercise_mode,
                                                         const FullBodyPoseEmbedder& pose_embedder,
                                                         const std::optional<NameSet>& used_exercises) {
    const fs::path folder = sample_folder(exercise_mode);
    std::error_code ec;
    fs::directory_iterator listing(folder, ec);
    if (ec) throw FileNotFoundError("[Errno " + std::to_string(ec.value()) + "] " + ec.message() + ": '" +
                                    folder.string() + "'");
    std::vector<std::string> file_names;
    for (const fs::directory_entry& entry : listing) {
        const std::string name = entry.path().filename().string();
        if (name.size() < 4 || name.compare(name.size() - 4, 4, ".csv") != 0) continue;
        if (used_exercises && !used_exercises->count(base_name(name))) continue;
        file_names.push_back(name);
    }
    // Name order, so that equally near samples vote the same way on every machine.
    std::sort(file_names.begin(), file_names.end());

    Value::Items listed;
    for (const std::string& name : file_names) listed.emplace_back(base_name(name));
    for (const std::string& name : file_names) listed.emplace_back(base_name(name) + "_calibrated");
    std::cout << "Pose Classes for " << exercise_mode << " mode: " << Value::list(listed).str() << std::endl;

    std::vector<PoseSample> samples;
    for (const std::string& name : file_names) {
        const fs::path file = folder / name;
        if (fs::is_directory(file, ec))
            throw RuntimeError("Pose sample file '" + file.string() + "' is a folder, not a file");
        std::ifstream in(file, std::ios::binary);
        if (!in) throw FileNotFoundError("[Errno " + std::to_string(errno ? errno : ENOENT) + "] " +
                                         std::strerror(errno ? errno : ENOENT) + ": '" + file.string() + "'");
        const std::string class_name = class_name_of(base_name(name));
        std::string line;
        for (size_t row_number = 1; std::getline(in, line); ++row_number) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const std::vector<std::string> fields = csv_fields(line);
            if (fields.size() != 1 + kSampleValues)
                bad_row(file, row_number,
                        "expected a name and " + std::to_string(kSampleValues) + " numbers, found " +
                            std::to_string(fields.size()) + " fields");
            LandmarkArray landmarks(kSampleValues / 3);
            for (size_t i = 0; i < kSampleValues; ++i) {
                const std::optional<float> value = parse_float(fields[i + 1]);
                if (!value || !std::isfinite(*value))
                    bad_row(file, row_number,
                            "field " + std::to_string(i + 2) + " is not a finite number: " + quoted_field(fields[i + 1]));
                landmarks[i / 3][static_cast<int>(i % 3)] = *value;
            }
            std::optional<PoseEmbedding> embedding = pose_embedder(landmarks);
            if (!embedding)
                bad_row(file, row_number, "the pose cannot be compared (every point at one place, or numbers too large)");
            samples.push_back(PoseSample{fields[0], std::move(landmarks), class_name, *embedding});
        }
        if (in.bad()) throw RuntimeError("[Errno 5] Input/output error: '" + file.string() + "'");
    }
    std::cout << "Number of samples for " << exercise_mode << " mode: " << samples.size() << std::endl;
    return samples;
}

std::optional<ClassificationResult> PoseClassification::operator()(const LandmarkArray& pose_landmarks,
                                                                   NameSet* used_primitives, bool equipment) const {
    const std::vector<PoseSample>& samples = equipment ? _equipment_pose_samples : _no_equipment_pose_samples;
    const std::optional<PoseEmbedding> pose_embedding = _pose_embedder(pose_landmarks);
    if (used_primitives) used_primitives->insert("idle");
    if (!pose_embedding) return std::nullopt;

    // (distance, sample position): ties go to the earlier sample.
    std::vector<std::pair<float, size_t>> distances;
    distances.reserve(samples.size());
    // The samples of a class are loaded together: the used set is asked once per class.
    const std::string* asked = nullptr;
    bool used = true;
    for (size_t i = 0; i < samples.size(); ++i) {
        const PoseSample& sample = samples[i];
        if (used_primitives) {
            if (!asked || sample.class_name != *asked) {
                asked = &sample.class_name;
                used = used_primitives->count(sample.class_name) != 0;
            }
            if (!used) continue;
        }
        distances.emplace_back(weighted_distance(sample.embedding, *pose_embedding), i);
    }
    const size_t nearest = std::min<size_t>(TOP_N, distances.size());
    std::partial_sort(distances.begin(), distances.begin() + static_cast<long>(nearest), distances.end());
    ClassificationResult result;
    for (size_t i = 0; i < nearest; ++i) ++result[samples[distances[i].second].class_name];
    return result;
}

NameSet PoseClassification::class_names() const {
    NameSet names;
    for (const auto* list : {&_no_equipment_pose_samples, &_equipment_pose_samples})
        for (const PoseSample& sample : *list) names.insert(sample.class_name);
    return names;
}

}  // namespace zv
