#pragma once

// The records of a sample library: one analysed sound (`SampleItem`, kept with the sample scan's messages in
// core/scan/progress.hpp and named here), its class with the display names people see, a class the user taught
// (`Correction`), a group of duplicate sounds, the built-in sound-class model and what it answers, the summary of
// a sample scan and the way an organise is carried out. Each with its JSON form.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/analysis/samples.hpp"
#include "core/analysis/samples_json.hpp"
#include "core/json/json.hpp"
#include "core/lexicon/labels.hpp"
#include "core/scan/progress.hpp"

namespace vorn::samples {

using analysis::KeywordMatch;
using analysis::SampleClass;
using scan::SampleItem;

// Every class in the fixed order that tables indexed by class and the JSON error list follow.
inline constexpr std::array<SampleClass, 10> kSampleClasses = {
    SampleClass::Kick, SampleClass::Snare,     SampleClass::Hat, SampleClass::Clap, SampleClass::Bass808,
    SampleClass::Perc, SampleClass::VocalChop, SampleClass::Fx,  SampleClass::Loop, SampleClass::Other};

// "Kick", "Snare", "Hat", "Clap", "808", "Perc", "Vocal Chop", "FX", "Loop", "Other".
[[nodiscard]] std::string_view sample_class_display_name(SampleClass sample_class);

// The class whose display name is exactly `name` (case and spaces count; a JSON value such as "kick" is none).
[[nodiscard]] std::optional<SampleClass> class_from_display_name(std::string_view name);

// One class the user typed for a sound, remembered with the sound's ear: one line of "sample-types.jsonl".
struct Correction {
  std::string input;                              // the ear as the sample record holds it: 100 hex digits for 50 bytes
  SampleClass sample_class = SampleClass::Other;  // what the user chose
  SampleClass was = SampleClass::Other;           // what the program had said
  std::string file;                               // the sample's file name, no folder

  bool operator==(const Correction&) const = default;
};

inline auto json_form(json::For<Correction>) {
  using C = Correction;
  return json::record<C>("Correction", json::field("input", &C::input), json::field("class", &C::sample_class),
                         json::field("was", &C::was), json::field("file", &C::file));
}

// Samples that are one file or carry one audio, with the one to keep first.
struct SampleDuplicateGroup {
  std::string id;      // 16 hex digits of BLAKE3 over the members' ids, sorted and joined by "|"
  bool exact = false;  // every member has the first member's file hash: byte-for-byte copies
  std::string keep;    // the first member's id
  std::vector<std::string> members;
  std::uint64_t spare_bytes = 0;  // the size of every member but the first

  bool operator==(const SampleDuplicateGroup&) const = default;
};

inline auto json_form(json::For<SampleDuplicateGroup>) {
  using G = SampleDuplicateGroup;
  return json::record<G>("SampleDuplicateGroup", json::field("id", &G::id), json::field("exact", &G::exact),
                         json::field("keep", &G::keep), json::field("members", &G::members),
                         json::field("spareBytes", &G::spare_bytes));
}

// The model that sorts a one-shot's 50-byte ear into classes. Its classes are display names. Format 1 is one
// linear layer: `w` holds one row of 50 weights per class and `b` one bias per class. Format 2 puts a hidden layer
// of rectified units before it: `hidden_w` holds one row of 50 weights per unit and `hidden_b` one bias per unit,
// and each row of `w` then weighs the units. Format 3 is either of the two over the 70-byte ear with its shape
// (the ear, then the shape's tone bands and envelope): 70 means, scales and first-layer weights where they had 50.
// Format 4 is the same over the 77-byte ear with its shape and pitch (the low part's pitch over time), format 5
// over the 72-byte ear with its shape and ring (how the high band rings).
struct SoundClassModel {
  std::uint32_t format = 1;
  std::vector<std::string> classes;
  std::vector<float> mean;
  std::vector<float> scale;
  std::vector<std::vector<float>> hidden_w;  // formats 2 and 3 only
  std::vector<float> hidden_b;               // formats 2 and 3 only
  std::vector<std::vector<float>> w;
  std::vector<float> b;
  float use_from = 0;     // the lowest top probability whose class is used
  float sure_from = 0;    // the lowest top probability that counts as sure
  std::string held_back;  // how the model was validated, in words; not used

  bool operator==(const SoundClassModel&) const = default;
};

inline auto json_form(json::For<SoundClassModel>) {
  using M = SoundClassModel;
  return json::record<M>("SoundClassModel", json::field("format", &M::format), json::field("classes", &M::classes),
                         json::field("mean", &M::mean), json::field("scale", &M::scale),
                         json::field("hidden_w", &M::hidden_w).or_default().left_out_when_empty(),
                         json::field("hidden_b", &M::hidden_b).or_default().left_out_when_empty(),
                         json::field("w", &M::w), json::field("b", &M::b), json::field("use_from", &M::use_from),
                         json::field("sure_from", &M::sure_from),
                         json::field("held_back", &M::held_back).or_default().left_out_when_empty());
}

// One class of a classification with its probability, 0 to 1.
struct ClassProbability {
  SampleClass sample_class = SampleClass::Other;
  float probability = 0;

  bool operator==(const ClassProbability&) const = default;
};

// What `scan_samples` answers once its scan has ended.
struct SampleScanSummary {
  std::string root;
  std::uint64_t files = 0;        // reused, analysed as audio, or recognised as other files
  std::uint64_t samples = 0;      // items made: reused plus newly analysed
  std::uint64_t other_files = 0;  // files minus samples
  std::uint64_t skipped = 0;      // entries the walk passed over, and files that could not be opened
  std::uint64_t reused = 0;
  bool cancelled = false;
  std::vector<std::string> recovered;  // sentences of an interrupted tidy put back before the walk

  bool operator==(const SampleScanSummary&) const = default;
};

inline auto json_form(json::For<SampleScanSummary>) {
  using S = SampleScanSummary;
  return json::record<S>("SampleScanSummary", json::field("root", &S::root), json::field("files", &S::files),
                         json::field("samples", &S::samples), json::field("otherFiles", &S::other_files),
                         json::field("skipped", &S::skipped), json::field("reused", &S::reused),
                         json::field("cancelled", &S::cancelled),
                         json::field("recovered", &S::recovered).or_default().left_out_when_empty());
}

// How an organise is carried out: into a new copy inside a chosen folder, or by moving the files in place.
namespace organise_mode {
struct Copy {
  std::string destination;  // the folder the copy is made in, as the page gave it

  bool operator==(const Copy&) const = default;
};
struct InPlace {
  bool operator==(const InPlace&) const = default;
};

inline auto json_form(json::For<Copy>) {
  return json::struct_variant<Copy>("OrganiseMode::Copy", json::field("destination", &Copy::destination));
}
inline auto json_form(json::For<InPlace>) { return json::struct_variant<InPlace>("OrganiseMode::InPlace"); }
}  // namespace organise_mode

using OrganiseMode = std::variant<organise_mode::Copy, organise_mode::InPlace>;

namespace organise_mode {
inline auto json_form(json::For<OrganiseMode>) {
  return json::internally_tagged<OrganiseMode>("OrganiseMode", "type", json::tag<Copy>("copy"),
                                               json::tag<InPlace>("inPlace"));
}
}  // namespace organise_mode

}  // namespace vorn::samples
