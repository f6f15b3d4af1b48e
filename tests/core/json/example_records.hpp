/*
 * Supplies the sample data that the record layer's tests read and write: plain types, with a
 * json_form overload beside a type to state its JSON shape. The type inside json::For<T> picks the
 * overload, and the description it returns ties quoted keys to member pointers, so one description
 * serves both reading and writing. Records nest by type, as Job holds a BuildEvent and Manifest
 * holds a list of ManifestFile, and modifiers chained on a field or record decide what happens to
 * absent, null, renamed or unknown keys. Nothing here keeps state.
 */
#pragma once

// Small records, enumerations and unions described the way real ones are, for the record layer's tests.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/json/form.hpp"

namespace vorn::json_examples {

namespace json = vorn::json;

enum class SampleEncoding { Int, Float, Compressed };

inline auto json_form(json::For<SampleEncoding>) {
  return json::enumeration(json::named(SampleEncoding::Int, "int"), json::named(SampleEncoding::Float, "float"),
                           json::named(SampleEncoding::Compressed, "compressed"));
}

enum class SoundPart { Reference, Added };

inline auto json_form(json::For<SoundPart>) {
  return json::enumeration(json::named(SoundPart::Reference, "reference"), json::named(SoundPart::Added, "added"));
}

enum class TrackGroup { Drums, Bass, Vocals, Unknown };

// Three names share the value Vocals. Text that says leadVocal or backingVocals is therefore
// written back as vocals, and which of the two it was can't be told after reading.
inline auto json_form(json::For<TrackGroup>) {
  return json::enumeration(json::named(TrackGroup::Drums, "drums"), json::named(TrackGroup::Bass, "bass"),
                           json::named(TrackGroup::Vocals, "vocals").alias("leadVocal").alias("backingVocals"),
                           json::named(TrackGroup::Unknown, "unknown"));
}

enum class AuditAction { Build, Tidy, Other };

// A name outside the list reads as Other instead of failing. The value keeps no text, so such a
// name is written back as "other".
inline auto json_form(json::For<AuditAction>) {
  return json::enumeration(json::named(AuditAction::Build, "build"), json::named(AuditAction::Tidy, "tidy"),
                           json::named(AuditAction::Other, "other"))
      .unknown_reads_as(AuditAction::Other);
}

// Probe facts: one required text, the rest optional and written as null when absent.
struct AudioInfo {
  std::string codec;
  std::optional<std::uint32_t> sample_rate;
  std::optional<std::uint16_t> channels;
  std::optional<std::uint16_t> bits_per_sample;
  std::optional<SampleEncoding> sample_format;
  std::optional<std::uint64_t> frames;
  std::optional<double> duration_secs;
  std::optional<std::uint64_t> time_reference;
};

// The key is the quoted string, not the member's name: sample_rate can be renamed freely, but
// changing "sampleRate" changes the format.
inline auto json_form(json::For<AudioInfo>) {
  return json::record<AudioInfo>(
      "AudioInfo", json::field("codec", &AudioInfo::codec), json::field("sampleRate", &AudioInfo::sample_rate),
      json::field("channels", &AudioInfo::channels), json::field("bitsPerSample", &AudioInfo::bits_per_sample),
      json::field("sampleFormat", &AudioInfo::sample_format), json::field("frames", &AudioInfo::frames),
      json::field("durationSecs", &AudioInfo::duration_secs), json::field("timeReference", &AudioInfo::time_reference));
}

struct Envelope {
  std::uint64_t attack_frames = 0;
  float sustain_db = 0;
};

inline auto json_form(json::For<Envelope>) {
  return json::record<Envelope>("Envelope", json::field("attackFrames", &Envelope::attack_frames),
                                json::field("sustainDb", &Envelope::sustain_db));
}

// Measurements: required 32-bit floats that may be "not measured", and two trailing fields with defaults.
struct Stats {
  float peak = 0;
  bool silent = false;
  std::uint64_t frames_read = 0;
  float loudest_rms = 0;
  std::optional<Envelope> envelope;
};

// A text with just peak, silent and framesRead still reads, and gives a loudest_rms of 0 and no
// envelope.
inline auto json_form(json::For<Stats>) {
  return json::record<Stats>("Stats", json::field("peak", &Stats::peak).null_when_not_measured(),
                             json::field("silent", &Stats::silent), json::field("framesRead", &Stats::frames_read),
                             json::field("loudestRms", &Stats::loudest_rms).or_default(),
                             json::field("envelope", &Stats::envelope).or_default());
}

struct ManifestFile {
  std::string path;
  std::uint64_t bytes = 0;
  // Absent, this is written as null, unlike genre and mood in Manifest, whose keys disappear.
  std::optional<std::string> hash;
};

inline auto json_form(json::For<ManifestFile>) {
  return json::record<ManifestFile>("ManifestFile", json::field("path", &ManifestFile::path),
                                    json::field("bytes", &ManifestFile::bytes),
                                    json::field("hash", &ManifestFile::hash));
}

// A kept build record: optional keys left out when absent, a list of nested records.
struct Manifest {
  std::string created_by;
  std::uint32_t version = 0;
  std::int64_t created_unix = 0;
  // A path that isn't valid UTF-8 makes writing the whole record fail; kept_file_test.cpp relies
  // on that.
  std::filesystem::path source;
  std::optional<std::string> genre;
  std::optional<std::string> mood;
  std::vector<ManifestFile> files;
};

inline auto json_form(json::For<Manifest>) {
  return json::record<Manifest>(
      "Manifest", json::field("createdBy", &Manifest::created_by), json::field("version", &Manifest::version),
      json::field("createdUnix", &Manifest::created_unix), json::field("source", &Manifest::source),
      json::field("genre", &Manifest::genre).left_out_when_absent(),
      json::field("mood", &Manifest::mood).left_out_when_absent(), json::field("files", &Manifest::files));
}

// A request that refuses keys it doesn't know, with an alias, a map keyed by an enumeration and hex bytes.
struct Request {
  std::string name;
  // The initialiser serves code that builds a Request. The form gives this field no or_default(),
  // so a text still has to name the group.
  TrackGroup group = TrackGroup::Unknown;
  // The map is ordered by enumeration value, so walking it visits Drums before Bass whatever order
  // the keys came in. The names vocals and leadVocal both lead to the one key Vocals.
  std::map<TrackGroup, std::string> notes;
  // As hex, two digits stand for one byte: {0, 10, 255} is "000aff" rather than a list of numbers.
  std::vector<std::uint8_t> onsets;
  std::vector<AuditAction> actions;
};

inline auto json_form(json::For<Request>) {
  return json::record<Request>("Request", json::field("name", &Request::name).alias("title"),
                               json::field("group", &Request::group),
                               json::field("notes", &Request::notes).or_default(),
                               json::field("onsets", &Request::onsets).as_hex().or_default(),
                               json::field("actions", &Request::actions).or_default())
      .refusing_unknown_keys();
}

// A progress family: an internally tagged union whose variants are small records.
struct Started {
  std::uint64_t total = 0;
};
struct FileDone {
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  std::string name;
};
// With no members, this variant is told apart by its tag alone, as {"type":"finishing"}.
struct Finishing {};

// The quoted name here is not the tag found in the text; the tags are set in the form of
// BuildEvent below.
inline auto json_form(json::For<Started>) {
  return json::struct_variant<Started>("BuildEvent::Started", json::field("total", &Started::total));
}
inline auto json_form(json::For<FileDone>) {
  return json::struct_variant<FileDone>("BuildEvent::File", json::field("done", &FileDone::done),
                                        json::field("total", &FileDone::total), json::field("name", &FileDone::name));
}
inline auto json_form(json::For<Finishing>) { return json::struct_variant<Finishing>("BuildEvent::Finishing"); }

using BuildEvent = std::variant<Started, FileDone, Finishing>;

// The tag sits beside the variant's own fields, so Started with a total of 5 is
// {"type":"started","total":5}. A variant must therefore not have a field called "type".
// Argument-dependent lookup finds this overload although std::variant belongs to std, because the
// alternatives are declared in this namespace.
inline auto json_form(json::For<BuildEvent>) {
  return json::internally_tagged<BuildEvent>("BuildEvent", "type", json::tag<Started>("started"),
                                             json::tag<FileDone>("file"), json::tag<Finishing>("finishing"));
}

// A record holding a union, so that the union's own failures take the record's place in the text.
struct Job {
  std::string id;
  // Left alone, this holds the first alternative, Started with a total of 0, so a fresh Job
  // already has a valid event.
  BuildEvent event;
};

inline auto json_form(json::For<Job>) {
  return json::record<Job>("Job", json::field("id", &Job::id), json::field("event", &Job::event));
}

}  // namespace vorn::json_examples

namespace vorn::json_examples {

// A sheet column's target: an adjacently tagged union of a variant without data and one carrying a group.
struct FileNameColumn {};
// Wrapping the group in a struct gives the variant an alternative of its own; the form points at
// the member, so the text holds the bare group name and no inner object.
struct GroupColumn {
  TrackGroup group = TrackGroup::Unknown;
};

using ColumnTarget = std::variant<FileNameColumn, GroupColumn>;

// The tag goes under "kind" and the data under "group", which is also the second variant's tag: a
// column for drums is {"kind":"group","group":"drums"}. The variant without data is
// {"kind":"fileName"}.
inline auto json_form(json::For<ColumnTarget>) {
  return json::adjacently_tagged<ColumnTarget>("Target", "kind", "group",
                                               json::unit_variant<FileNameColumn>("fileName", "FileName"),
                                               json::value_variant("group", &GroupColumn::group));
}

// Waveform outline: lists of floats whose values that are not finite come back as not measured.
struct Outline {
  std::vector<float> mins;
  std::vector<float> maxs;
};

// The two lists are described differently: mins is marked to take null for a value that was not
// measured, maxs is a plain list of floats.
inline auto json_form(json::For<Outline>) {
  return json::record<Outline>("Waveform", json::field("mins", &Outline::mins).null_when_not_measured(),
                               json::field("maxs", &Outline::maxs));
}

}  // namespace vorn::json_examples

namespace vorn::json_examples {

// One member per integer type, so that limits can be tried separately: level holds 0 to 255,
// offset is signed 32-bit, and of the two 64-bit members just created_unix can be negative.
struct Widths {
  std::uint8_t level = 0;
  std::int32_t offset = 0;
  std::int64_t created_unix = 0;
  std::uint64_t files = 0;
};

// With a default on all four fields, {} reads as four zeros, and a test can give a single key
// without meeting a missing-field failure first.
inline auto json_form(json::For<Widths>) {
  return json::record<Widths>("Widths", json::field("level", &Widths::level).or_default(),
                              json::field("offset", &Widths::offset).or_default(),
                              json::field("createdUnix", &Widths::created_unix).or_default(),
                              json::field("files", &Widths::files).as_usize().or_default());
}

}  // namespace vorn::json_examples
