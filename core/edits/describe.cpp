/*
 * Puts a made cutdown into sentences in a fixed order: how it starts, where the hook comes in, how
 * it ends, a peak over full scale, and why this candidate was taken. describe_ending decides which
 * of them apply and leaves the start and the ending to two helpers. The asked note must already be
 * in the MadeCutdown, as make_asked_edit sees to, because both the ending's reason and the closing
 * sentence read it.
 */
#include "core/edits/describe.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace vorn::edits {

namespace {

// Gives exactly one sentence, and the first test that holds wins: a start through a line or a wait
// for the lead is told even when the edit begins at the top of the song. Bars are stored from 0
// and told from 1, so a first segment starting at 8 reads "bar 9".
std::string how_it_starts(const structure::StructureMap& map, const cutdown::Candidate& candidate) {
  const std::uint64_t first = candidate.segments.empty() ? 0 : candidate.segments.front().first;
  if (candidate.head_through) {
    return "Starts through a sung or played line (no rest in that bar): listen to the first second.";
  }
  if (candidate.head_wait) {
    return fmt::format("Starts while a line is in progress: the lead comes in {:.1f} s later, on its next line.",
                       *candidate.head_wait);
  }
  // Any start up to and including the intro bar counts as the top, so a pickup is mentioned only
  // for a later start.
  if (first <= map.intro_bar) return "Starts at the top of the song.";
  if (candidate.pickup) {
    return fmt::format("Starts {:.1f} s before bar {} (a pickup, so the ending lands on the length).",
                       *candidate.pickup, first + 1);
  }
  return fmt::format("Starts at bar {}.", first + 1);
}

// Why an edit ends on a made ending rather than the song's own.
std::string_view made_ending_reason(const std::string& ending_kind, const MadeCutdown& made) {
  if (ending_kind == "fades out") return "the song fades out";
  if (ending_kind != "real ending") return "the song is cut off at its end";
  // This relies on the wording of the notes: one note without "(button ending)" is enough to blame
  // the join checks. With no notes at all it is true, and the reason falls to the asked note or
  // the length.
  const bool only_buttons_passed_over =
      std::all_of(made.passed_over.begin(), made.passed_over.end(),
                  [](const std::string& note) { return note.find("(button ending)") != std::string::npos; });
  if (!only_buttons_passed_over) return "every edit onto the song's own ending failed a join check";
  if (made.asked && made.asked->made_ending) return "another edit, as you asked";
  return "the song's own ending doesn't fit this length";
}

// Needs both final_hit and candidate to be set, since it reads them unchecked; describe_ending
// makes sure of that. Adds one sentence, or two when the song's own final hit isn't intact.
void how_it_ends(const structure::StructureMap& map, const MadeCutdown& made, std::vector<std::string>& out) {
  const cutdown::FinalHit& hit = *made.final_hit;
  const double length = made.length;
  if (hit.button) {
    // With a length of 30 and a hit at 27.5, the downbeat is at 27.5 s and rings for 2.5 s.
    // Without a hit time the downbeat falls on the length and the ring is 0.0 s.
    const double downbeat = hit.at.value_or(length);
    out.push_back(fmt::format("Ends on a made ending ({}): a downbeat at {:.1f} s that rings on for {:.1f} s.",
                              made_ending_reason(map.ending.kind, made), downbeat, length - downbeat));
    return;
  }
  std::string sentence =
      fmt::format("Ends on the song's own ending: the final hit is at {:.1f} s", length - hit.ring_kept.value_or(0.0));
  const std::optional<double> pad = made.candidate->pad;
  if (hit.ring_on) {
    sentence += fmt::format(
        ", the song stops there, and the stop is carried on softly in a room for the last {:.1f} s.", *hit.ring_on);
  } else if (!pad || *pad <= 0.05) {
    sentence += hit.fade_from ? ", and its ring is faded out over the last part." : ", and its ring plays out.";
  } else {
    // A pad of 1.5 s in a 30 s edit reads as died away by 28.5 s, then 1.5 s of silence. Pads of
    // 0.05 s or less count as none and take the branch above.
    sentence += fmt::format(", its ring has died away by {:.1f} s, then {:.1f} s of silence.", length - *pad, *pad);
  }
  out.push_back(std::move(sentence));
  if (!hit.intact) out.emplace_back("The final hit is faded: listen before sending.");
}

}  // namespace

std::vector<std::string> describe_ending(const CutdownPlanner& planner, const MadeCutdown& made) {
  std::vector<std::string> out;
  if (!made.candidate) return out;
  const structure::StructureMap& map = planner.map();
  const cutdown::Candidate& candidate = *made.candidate;

  out.push_back(how_it_starts(map, candidate));
  if (candidate.kind != "your edit") {
    out.push_back(candidate.hook_at < 0.05 ? std::string("The hook is the first thing heard.")
                                           : fmt::format("The hook comes in at {:.0f} s.", candidate.hook_at));
  }
  if (made.final_hit) how_it_ends(map, made, out);
  if (made.peak_db && *made.peak_db > 0) {
    out.push_back(
        fmt::format("The Full mix peaks {:.1f} dB over full scale, as the stems' own sum does: it is written "
                    "as 32-bit float unless you bring the stems down.",
                    *made.peak_db));
  }
  // An asked note replaces the sentence about rank, whatever the rank is. Otherwise only the first
  // passed-over note is quoted.
  if (made.asked) {
    out.push_back(made.asked->say);
  } else if (made.candidate_rank > 1) {
    out.push_back(made.passed_over.empty()
                      ? std::string("Not Vorn's first choice (a join was heard in the ones before).")
                      : fmt::format("Not Vorn's first choice ({}).", made.passed_over.front()));
  }
  return out;
}

}  // namespace vorn::edits
