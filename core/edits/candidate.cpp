/*
 * Turns a candidate into the forms it is compared and keyed by: an id, a match that may leave the
 * ending open, a short identity text and a full JSON text. Both texts feed the digest in
 * find_cache_key, so field order, number format and the rule for leaving values out all shape the
 * cache keys. A new field that changes how an edit renders has to be written here too, or two
 * different candidates could share one key.
 */
#include "core/edits/candidate.hpp"

#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "core/json/writer.hpp"

namespace vorn::edits {
namespace {

void numbers(json::Writer& w, std::string_view key, const std::vector<double>& values) {
  w.key(key);
  w.begin_array();
  for (double v : values) w.number(v);
  w.end_array();
}

void number_if_present(json::Writer& w, std::string_view key, const std::optional<double>& value) {
  // An absent value leaves out its key as well, so "not set" and 0 give different texts.
  if (!value) return;
  w.key(key);
  w.number(*value);
}

}  // namespace

EditId edit_id_of(const cutdown::Candidate& candidate) { return EditId{candidate.segments, candidate.end_kind}; }

bool edit_id_matches(const EditId& id, const cutdown::Candidate& candidate) {
  // This is looser than ==: an id without an ending matches each candidate with these segments,
  // whether its end kind is "real" or another.
  return id.segments == candidate.segments && (id.end_kind.empty() || id.end_kind == candidate.end_kind);
}

std::string candidate_identity_text(const cutdown::Candidate& candidate) {
  // Without segments the text is "[]" followed by the end kind.
  std::string text = "[";
  for (std::size_t i = 0; i < candidate.segments.size(); ++i) {
    if (i > 0) text += ", ";
    text += fmt::format("({}, {})", candidate.segments[i].first, candidate.segments[i].second);
  }
  text += ']';
  text += candidate.end_kind;
  return text;
}

std::string candidate_json_text(const cutdown::Candidate& c) {
  json::Writer w(json::Writer::Layout::Compact);
  w.begin_object();
  w.key("segments");
  json_detail::SegmentsCodec::write(w, c.segments);
  numbers(w, "join_q", c.join_q);
  w.key("score");
  w.number(c.score);
  w.key("hook_at");
  w.number(c.hook_at);
  numbers(w, "lead_shift", c.lead_shift);
  numbers(w, "drum_shift", c.drum_shift);
  w.key("carry");
  w.begin_array();
  for (const cutdown::CarryFlags& carry : c.carry) {
    w.begin_object();
    w.key("pickup");
    w.boolean(carry.pickup);
    w.key("fill");
    w.boolean(carry.fill);
    w.key("finer");
    w.boolean(carry.finer);
    w.end_object();
  }
  w.end_array();
  w.key("kind");
  w.string(c.kind);
  w.key("end_kind");
  w.string(c.end_kind);
  number_if_present(w, "button", c.button);
  // Written out by hand because the bar is an integer, while number_if_present takes doubles.
  if (c.button_bar) {
    w.key("button_bar");
    w.integer(*c.button_bar);
  }
  number_if_present(w, "tail_kept", c.tail_kept);
  number_if_present(w, "tail_natural", c.tail_natural);
  number_if_present(w, "pad", c.pad);
  if (c.confidence) {
    w.key("confidence");
    w.string(*c.confidence);
  }
  number_if_present(w, "head_wait", c.head_wait);
  if (c.head_through) {
    w.key("head_through");
    w.boolean(true);
  }
  number_if_present(w, "pickup", c.pickup);
  w.end_object();
  // Only paths can fail a writer, and a candidate holds none.
  return std::move(w).finish().value_or(std::string{});
}

}  // namespace vorn::edits
