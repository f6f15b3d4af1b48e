#include "core/cutdown_delivery/delivery.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <system_error>
#include <variant>

#include "core/base/error.hpp"
#include "core/cutdown/bar_edit.hpp"
#include "core/cutdown/cutdown_wav.hpp"
#include "core/cutdown/frames.hpp"
#include "core/cutdown/mix_type.hpp"
#include "core/cutdown/render_profiles.hpp"
#include "core/edits/find_cache.hpp"
#include "core/edits/join_context.hpp"
#include "core/edits/listening.hpp"
#include "core/edits/search.hpp"
#include "core/edits/variants.hpp"
#include "core/structure/structure_map.hpp"

namespace vorn::cutdown_delivery {

namespace {

namespace fs = std::filesystem;

// find edits' refusal when no candidate it rendered passed, which gets a sentence of its own.
constexpr std::string_view kEveryCandidateFailed = "every candidate failed its join checks";
constexpr std::string_view kFullMix = "full";

// Rounding of summed bar times, seconds.
constexpr double kRingSlack = 1e-9;

// A hand-laid edit must come to its length as the search's own edits do; the delivery brings the sound to the
// length by cutting its end short or filling the rest with silence, which is only right for a little.
// One that ends on a button needs room after its bars for the button to ring out: bars that fill the length, or run
// past it, would end the file on a cut-off note. Nor may they leave more than the search's buttons ever get: the
// ring has died away by then, and the rest would be delivered as silence.
Result<void> check_button_room(const edits::EndingRoom& room, double music, double length) {
  if (length - music < room.ring_least - kRingSlack) {
    return std::unexpected(message_error(fmt::format(
        "Those bars last {:.1f} s, too long for a {} s cutdown that ends on a downbeat: leave at least {} s after "
        "them for it to ring out.",
        music, cutdown::seconds_text(length), cutdown::seconds_text(room.ring_least))));
  }
  if (length - music > room.ring_most + kRingSlack) {
    return std::unexpected(message_error(fmt::format(
        "Those bars last {:.1f} s, too short for a {} s cutdown that ends on a downbeat: add bars until at most {} s "
        "is left after them for it to ring out.",
        music, cutdown::seconds_text(length), cutdown::seconds_text(room.ring_most))));
  }
  return {};
}

// One on the song's own ending plays its last segment on through the final hit: with the little of the tail the
// search keeps it must fit the length, and with the whole tail it must come close to it.
Result<void> check_own_ending_room(const structure::StructureMap& map, const edits::EndingRoom& room,
                                   double before_last, double last_start, double length) {
  const std::optional<double>& hit = map.ending.hit;
  const std::optional<double>& end = map.ending.end;
  if (!hit || !end) return {};
  const double kept = std::min(std::max(*end - *hit, 0.0), room.kept_tail_most);
  const double shortest = before_last + *hit + kept - last_start;
  const double natural = before_last + *end - last_start;
  if (shortest > length + kRingSlack) {
    return std::unexpected(message_error(
        fmt::format("Those bars and the song's ending last {:.1f} s, too long for a {} s cutdown: take bars out until "
                    "they fit.",
                    shortest, cutdown::seconds_text(length))));
  }
  if (natural < length - room.natural_shortfall - kRingSlack) {
    return std::unexpected(message_error(fmt::format(
        "Those bars and the song's ending last {:.1f} s, too short for a {} s cutdown: add bars until they come to "
        "within {} s of it.",
        natural, cutdown::seconds_text(length), cutdown::seconds_text(room.natural_shortfall))));
  }
  return {};
}

Result<void> check_ending_room(const structure::StructureMap& map, const cutdown::Candidate& laid, double length) {
  if (laid.segments.empty()) return {};
  const edits::EndingRoom room = edits::ending_room(length);
  double before_last = 0;
  for (std::size_t i = 0; i + 1 < laid.segments.size(); ++i) {
    const auto& [first, end] = laid.segments[i];
    before_last += map.bars.at(end) - map.bars.at(first);
  }
  const auto& [last_first, last_end] = laid.segments.back();
  if (laid.end_kind == "button") {
    return check_button_room(room, before_last + map.bars.at(last_end) - map.bars.at(last_first), length);
  }
  return check_own_ending_room(map, room, before_last, map.bars.at(last_first), length);
}

// The judge of a hand-laid edit: the search's own join checks on the planner's map, one context for the edit.
cutdown::BarEditJudge search_judge(const edits::CutdownPlanner& planner) {
  auto context = std::make_shared<edits::JoinContext>(edits::new_join_context(planner.map(), planner.similarity()));
  return cutdown::BarEditJudge{
      .join_problems = [context](std::uint64_t from, std::uint64_t to,
                                 bool ending) -> std::variant<double, std::string> {
        edits::JoinVerdict verdict = edits::join_problems(*context, from, to, ending);
        if (verdict.ok) return verdict.quality;
        return std::move(verdict.problem);
      },
      .clear_cut_offset = [context](std::uint64_t boundary) { return edits::clear_cut_offset(*context, boundary); },
      .join_values = [context](std::uint64_t from, std::uint64_t to) -> std::optional<cutdown::JoinValues> {
        const edits::BarJoin join{from, to};
        const auto lead = context->lead_shifts.find(join);
        const auto drum = context->drum_shifts.find(join);
        const auto carry = context->carries.find(join);
        if (lead == context->lead_shifts.end() && drum == context->drum_shifts.end() &&
            carry == context->carries.end()) {
          return std::nullopt;
        }
        return cutdown::JoinValues{
            .lead_shift = lead == context->lead_shifts.end() ? 0.0 : lead->second,
            .drum_shift = drum == context->drum_shifts.end() ? 0.0 : drum->second,
            .carry = carry == context->carries.end() ? cutdown::CarryFlags{} : carry->second,
        };
      },
  };
}

// What find edits reads of the track, and how it listens, for one delivery.
struct Making {
  std::unique_ptr<edits::JoinDetectorListener> own_listener;
  const edits::Listener* listener = nullptr;
  edits::FindEditsData data;
  std::uint32_t rate = 0;

  Making(const edits::CutdownPlanner& planner, const cutdown::PreparedStems& prepared, const DeliveryTools& tools)
      : data{.source = cutdown::RenderSource{prepared, planner.stems(), &planner.tails()},
             .cancel = tools.cancel,
             .memory = &planner.find_cache(),
             .memory_budget = tools.memory_budget},
        rate(planner.stems().rate) {
    if (tools.listener == nullptr) own_listener = std::make_unique<edits::JoinDetectorListener>(edits::join_detector());
    listener = tools.listener != nullptr ? tools.listener : own_listener.get();
  }

  [[nodiscard]] edits::EditMaking edit_making() const {
    return edits::EditMaking{.data = &data, .listener = listener, .rate = rate, .render = {}};
  }
};

}  // namespace

Result<double> delivered_length(double length) {
  if (!std::isfinite(length) || length < kShortestCutdown || length > kLongestCutdown) {
    return std::unexpected(message_error(std::string(kLengthOutOfRange)));
  }
  return std::round(length * 1000.0) / 1000.0;
}

edits::RankedCandidates offered_candidates(const edits::CutdownPlanner& planner, double length,
                                           const edits::ChoicePreferences& preferences) {
  return edits::ranked_candidates(planner, length, preferences);
}

std::optional<std::uint64_t> choice_position(std::span<const cutdown::Candidate> offered, const Choice& choice) {
  if (!choice.pick) return choice.candidate;
  const edits::EditId& pick = *choice.pick;
  const auto it = std::find_if(offered.begin(), offered.end(), [&](const cutdown::Candidate& c) {
    return c.segments == pick.segments && (pick.end_kind.empty() || c.end_kind == pick.end_kind);
  });
  return static_cast<std::uint64_t>(it - offered.begin());
}

Result<edits::MadeCutdown> deliver_cutdowns(const edits::CutdownPlanner& planner,
                                            const cutdown::PreparedStems& prepared, const Choice& choice,
                                            const edits::ChoicePreferences& preferences, const DeliveryTools& tools) {
  const double length = VORN_TRY(delivered_length(choice.length));
  const Making making(planner, prepared, tools);
  if (choice.edit && !choice.segments) {
    return edits::another_edit_for_delivery(planner, edits::asked_edit_maker(planner, making.edit_making()), length,
                                            *choice.edit, preferences);
  }
  edits::EditSearch search = offered_candidates(planner, length, preferences).search;
  if (choice.segments) {
    cutdown::Candidate laid =
        VORN_TRY(cutdown::candidate_from_bars(planner.map(), search_judge(planner), *choice.segments));
    VORN_TRY(check_ending_room(planner.map(), laid, length));
    // Only the edit the user laid out is made: no other candidate, and no finer search after it when it fails. Why
    // the search found nothing of its own is no answer to the user's edit, which stands or falls by its own joins.
    search.picks = {std::move(laid)};
    search.top.clear();
    search.step = 0;
    search.refusal.reset();
  } else if (const std::optional<std::uint64_t> position = choice_position(search.picks, choice)) {
    if (*position >= search.picks.size()) return std::unexpected(message_error(std::string(kChoiceGone)));
    const auto first = search.picks.begin();
    std::rotate(first, first + static_cast<std::ptrdiff_t>(*position),
                first + static_cast<std::ptrdiff_t>(*position) + 1);
  }
  edits::MadeCutdown made =
      edits::find_edits(making.data, planner, planner.similarity(), making.rate, search, *making.listener);
  // Find edits answers a stop as its "stopped" refusal; the user who pressed Stop is told it stopped, not that no
  // cutdown of this length could be made.
  if (made.refused && tools.cancel != nullptr && tools.cancel->load()) return std::unexpected(cancelled());
  return made;
}

std::string refusal_sentence(const edits::MadeCutdown& made) {
  // fmt writes a double in its shortest round-trip form, a whole number without a fraction.
  const std::string length = fmt::format("{}", made.length);
  if (!made.refused) return fmt::format("No {} s cutdown.", length);
  if (*made.refused == kEveryCandidateFailed) {
    return fmt::format("No {} s edit passed every join check (clicks, level, tone, chopped words), so none was made.",
                       length);
  }
  return fmt::format("No {} s cutdown: {}.", length, *made.refused);
}

Result<void> write_audition(const edits::CutdownPlanner& planner, std::span<const edits::MadeRender> renders,
                            std::string_view mix, const fs::path& path) {
  auto chosen = std::find_if(renders.begin(), renders.end(), [&](const edits::MadeRender& r) { return r.mix == mix; });
  if (chosen == renders.end()) {
    chosen = std::find_if(renders.begin(), renders.end(), [](const edits::MadeRender& r) { return r.mix == kFullMix; });
  }
  if (chosen == renders.end()) return std::unexpected(internal_error("no mix rendered"));
  std::error_code ignored;
  fs::remove(path, ignored);
  if (path.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) return std::unexpected(io_error_errno(path.parent_path(), ec.value()));
  }
  VORN_TRY(cutdown::write_cutdown_wav(path, chosen->audio, planner.stems().rate, audio::SampleFormat::I24,
                                      kAuditionDescription));
  return {};
}

Result<edits::MadeCutdown> cutdown_audition_job(const edits::CutdownPlanner& planner, const Choice& choice,
                                                std::string_view mix, const fs::path& path,
                                                const edits::ChoicePreferences& preferences,
                                                const DeliveryTools& tools) {
  // The page's mix word names the audition file; only a mix's own word may, so no name leads out of its folder.
  VORN_TRY(cutdown::parse_mix_type(mix));
  const cutdown::PreparedStems& prepared = planner.prepared(cutdown::spectral_shape_measures());
  edits::MadeCutdown made = VORN_TRY(deliver_cutdowns(planner, prepared, choice, preferences, tools));
  if (!made.renders) return std::unexpected(message_error(refusal_sentence(made)));
  VORN_TRY(write_audition(planner, *made.renders, mix, path));
  return made;
}

Result<edits::TriedEdit> cutdown_another_job(const edits::CutdownPlanner& planner, const edits::Ask& ask,
                                             const edits::ChoicePreferences& preferences,
                                             const std::atomic<bool>& cancel, std::string_view mix,
                                             const fs::path& path, const DeliveryTools& tools) {
  VORN_TRY(cutdown::parse_mix_type(mix));
  const cutdown::PreparedStems& prepared = planner.prepared(cutdown::spectral_shape_measures());
  const Making making(planner, prepared, tools);
  edits::TriedEdit tried = VORN_TRY(
      edits::another_edit(planner, edits::asked_edit_maker(planner, making.edit_making()), ask, preferences, cancel));
  // Another edit answers a stop as its "stopped" sentence; the user who pressed Stop is told it stopped.
  if (!tried.made && cancel.load()) return std::unexpected(cancelled());
  if (tried.made && tried.renders) VORN_TRY(write_audition(planner, *tried.renders, mix, path));
  return tried;
}

}  // namespace vorn::cutdown_delivery
