#pragma once

// Filling the user's DAWproject template with the session: the template's project text stays byte for byte except
// where the session's audio tracks go in (inside the folder, or right after the bus, that their group matched; else
// at the end of the structure, in a new folder when the group has several tracks), where each track's lane goes
// into the arrangement, and where the tempo is set. The parsed tree only locates byte positions; every change is a
// byte-range edit, applied from the end of the text backwards. The new package carries the template's other files,
// the session's audio and a new "metadata.xml".

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/result.hpp"
#include "core/daw/plan.hpp"
#include "core/formats/xml.hpp"
#include "core/lexicon/build_track.hpp"

namespace vorn::templates {

// One change of the project text: the bytes start..end of the text as read give way to `text` (an insertion
// has start == end).
struct TextEdit {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::string text;

  bool operator==(const TextEdit&) const = default;
};

// The text with every edit applied, from the end backwards (larger start first, then larger end; edits at the same
// place in the order given), so each edit's offsets still hold when it is applied.
std::string apply_text_edits(std::string_view text, std::vector<TextEdit> edits);

// Reads the template at `template_path` again, fills it and writes the package at `path`. Nothing is written
// before the new project text is complete. `cancel` as for `daw::write_dawproject`.
Result<void> write_dawproject_from_template(const daw::BuildPlan& session, const std::filesystem::path& template_path,
                                            const std::filesystem::path& path,
                                            const std::atomic<bool>* cancel = nullptr);

// The template's project text with the session's tracks, lanes and tempo in it.
Result<std::string> fill_dawproject_template(const daw::BuildPlan& session, std::string_view project);

// A session track as the filled template gets it.
struct TemplateTrack {
  std::size_t number;  // counted from 1
  const daw::BuildItem& item;
  std::optional<std::string> destination;  // the id of the channel it feeds
  const lexicon::GroupStyle& style;
};

// The `Track` element of a session track, its channel feeding the track's `destination`.
void template_track_xml(std::string& out, std::string_view indent, const TemplateTrack& track);

// For an element written as "<Name …/>": the edit that turns it into "<Name …>", a line feed and "</Name>".
std::optional<TextEdit> expand_self_closing(std::string_view project, const formats::XmlElement& element);

// Where content goes inside the element start..end: right before its end tag; `end` for a self-closing element
// or one without an end tag.
std::uint64_t insertion_point(std::string_view project, std::uint64_t start, std::uint64_t end);

}  // namespace vorn::templates
