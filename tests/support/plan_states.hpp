#pragma once

// Planner states as the per-file passes of Make it pass leave them, for the tests of the passes that follow: a
// report with delivered files and tracks, each file planned under its own path with the WAV format the copy will
// hold, its tags as read.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/base/text.hpp"
#include "core/check/versions.hpp"
#include "core/fix/plan_state.hpp"

namespace vorn::test {

// One delivered file and how the per-file passes planned it.
struct Delivered {
  std::string rel;
  bool stem = false;
  // The WAV the copy will hold; none when its format isn't known there (an MP3 left as it is).
  std::optional<fix::OutputFormat> format = fix::OutputFormat{};
  metadata::Tags tags{};             // as read from the file; empty: none read
  std::optional<std::string> out{};  // where it goes in the copy; none: its own path
  std::optional<fix::Conversion> convert{};
};

// A report, options and cutdown maker with the planner state over them. Not copyable: the state refers to them.
struct PlanFixture {
  delivery::DeliveryReport report{};
  fix::FixOptions options{};
  fix::CutdownMaker cutdowns{};
  fix::PlanState state{report, options, cutdowns};

  PlanFixture() { report.root = "delivery"; }
  PlanFixture(const PlanFixture&) = delete;
  PlanFixture& operator=(const PlanFixture&) = delete;

  // Adds the file to the report as the check lists it and plans it as the per-file passes would.
  fix::PlannedFile& deliver(const Delivered& file) {
    delivery::FileFacts facts;
    facts.rel_path = file.rel;
    facts.file_name = std::string(fix::file_name_of(file.rel));
    facts.is_stem = file.stem;
    if (file.format) {
      facts.format = delivery::DeliveryFormat::Wav;
      facts.sample_rate = file.format->sample_rate;
      facts.bit_depth = audio::sample_format_bits(file.format->format);
      facts.is_float = file.format->format == audio::SampleFormat::F32;
      facts.channels = file.format->channels;
    }
    if (!file.stem) facts.version = delivery::guess_version(facts.file_name, std::nullopt);
    report.files.push_back(std::move(facts));

    const auto out = file.out.value_or(file.rel);
    state.planned_out[file.rel] = out;
    state.taken_paths.insert(unicode_lower(out));
    if (file.format)
      state.output_formats[out] =
          file.convert ? fix::OutputFormat{file.convert->sample_rate, file.convert->format, file.format->channels}
                       : *file.format;
    if (!file.tags.empty()) state.current_tags[file.rel] = file.tags;
    fix::PlannedFile planned;
    planned.out = out;
    planned.source = fix::source::File{file.rel};
    planned.convert = file.convert;
    state.files.push_back(std::move(planned));
    return state.files.back();
  }

  // A track as the check groups it: its key read from `name` the way the check reads a full mix's name.
  delivery::TrackVersions& add_track(std::string name, std::optional<std::string> full_mix,
                                     std::vector<std::string> stems, std::vector<delivery::VersionKind> missing) {
    delivery::TrackVersions track;
    track.track_key = delivery::guess_version(name + ".wav", std::nullopt).track_key;
    track.track = std::move(name);
    if (full_mix) track.found.push_back(delivery::FoundVersion{delivery::VersionKind::FullMix, {*full_mix}, {}});
    track.stems = std::move(stems);
    track.missing = std::move(missing);
    report.tracks.push_back(std::move(track));
    return report.tracks.back();
  }
};

}  // namespace vorn::test
