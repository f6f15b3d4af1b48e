/*
 * Splits a scanned folder into projects, picks a final bounce in each and lists the files that
 * could be set aside, without touching the disk. review_project_folder groups the assets, runs one
 * ProjectReview per group, then sorts the results, adds up the ticked bytes and writes the notes.
 * Inside a review the bounce candidates are ranked first, then the groups from review_files become
 * items, and the bounces left over are judged against the final one. A shared set of handled ids
 * keeps a file from being listed twice. Assets are held by pointer, so the caller's span must stay
 * alive and unchanged throughout.
 */
#include "core/review/project_archive.hpp"

#include <algorithm>
#include <array>
#include <compare>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "core/base/text.hpp"
#include "core/review/stem_set.hpp"

namespace vorn::review {

namespace {

constexpr std::array<std::string_view, 14> kProjectExtensions = {
    "als", "ptx", "ptf", "pts", "flp", "rpp", "cpr", "npr", "song", "aup3", "band", "logic", "bwproject", "dawproject"};
// One top-level folder with a name outside this list makes the chosen folder count as a collection
// of projects, unless a project file lies at its root.
constexpr std::array<std::string_view, 22> kContentFolders = {"midi",          "audio",
                                                              "mixes",         "stems",
                                                              "media",         "video",
                                                              "backup",        "samples",
                                                              "bounces",       "masters",
                                                              "exports",       "renders",
                                                              "imported",      "recorded",
                                                              "mixdowns",      "processed",
                                                              "recordings",    "audio files",
                                                              "consolidated",  "freeze files",
                                                              "bounced files", "session file backups"};
// A file under one of these is neither a bounce candidate nor ticked, unless its path also has a
// bounce folder.
constexpr std::array<std::string_view, 10> kSessionAudioFolders = {
    "audio files", "audio",        "samples",      "imported", "recorded",
    "processed",   "consolidated", "freeze files", "media",    "recordings"};
constexpr std::array<std::string_view, 8> kBounceFolders = {"bounced files", "bounces", "mixes",   "mixdowns",
                                                            "masters",       "exports", "renders", "prints"};
// Matched against whole tokens, so "mix" finds "Song Mix" but not "Remix" or "Mixdown"; longer
// forms need entries of their own.
constexpr std::array<std::string_view, 12> kBounceWords = {"mix",     "print",   "rough",    "final",
                                                           "master",  "bounce",  "render",   "export",
                                                           "bounced", "mixdown", "mastered", "premaster"};
// A bounce with one of these tokens is taken as a different rendition, so old_bounces does not
// list it as an earlier bounce.
constexpr std::array<std::string_view, 20> kAlternateWords = {
    "tv",       "60",       "30",       "15",        "vox",        "dub",         "inst",
    "edit",     "stem",     "clean",    "radio",     "stems",      "vocal",       "acapella",
    "cappella", "explicit", "extended", "acappella", "underscore", "instrumental"};

constexpr double kNamedLikeProjectSecs = 60.0;
constexpr double kBytesPerMib = 1048576.0;

template <std::size_t N>
bool is_one_of(std::string_view text, const std::array<std::string_view, N>& list) {
  return std::ranges::find(list, text) != list.end();
}

template <std::size_t N>
bool any_token_in(const std::vector<std::string>& tokens, const std::array<std::string_view, N>& list) {
  return std::ranges::any_of(tokens, [&](const std::string& t) { return is_one_of(t, list); });
}

std::string_view name_stem(std::string_view file_name) {
  const std::size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return file_name;
  return file_name.substr(0, dot);
}

std::string_view trim_end_space(std::string_view text) {
  std::size_t end = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    if (!is_unicode_space(next_code_point(text, pos))) end = pos;
  }
  return text.substr(0, end);
}

// The sample format catches compressed audio in containers not named here; without audio info the
// container alone decides.
bool is_lossy(const scan::Asset& a) {
  return a.container == audio::AudioContainer::Mp3 || a.container == audio::AudioContainer::Adts ||
         a.container == audio::AudioContainer::Ogg ||
         (a.audio && a.audio->sample_format == audio::SampleFormatKind::Compressed);
}

bool is_critical(const scan::Asset& a) {
  return std::ranges::any_of(a.issues, [](const scan::Issue& i) { return i.severity == scan::Severity::Critical; });
}

double duration_of(const scan::Asset& a) { return a.audio && a.audio->duration_secs ? *a.audio->duration_secs : 0.0; }

bool in_session_audio_folder(const scan::Asset& a) { return has_folder_named(a.rel_path, kSessionAudioFolders); }
bool in_bounce_folder(const scan::Asset& a) { return has_folder_named(a.rel_path, kBounceFolders); }

// An absent time counts as earlier than any present one.
bool earlier(const std::optional<std::int64_t>& a, const std::optional<std::int64_t>& b) {
  // Two absent times, like two equal ones, are not earlier than each other, so old_bounces then
  // sees neither saved_before nor saved_after.
  if (!b) return false;
  return !a || *a < *b;
}

// A project file at the root settles it at once. Otherwise the first folder of each path must be a
// known content folder: "Audio/Kick.wav" with "Bounces/Song.wav" is one project, and adding "Song
// B/Kick.wav" makes it several. Files lying at the root do not count in this second test, and a
// folder with no subfolders gives false.
bool chosen_folder_is_one_project(std::span<const scan::Asset> assets) {
  for (const scan::Asset& a : assets) {
    if (a.extension && is_one_of(unicode_lower(*a.extension), kProjectExtensions) &&
        a.rel_path.find('/') == std::string::npos) {
      return true;
    }
  }
  bool any_folder = false;
  for (const scan::Asset& a : assets) {
    const std::size_t slash = a.rel_path.find('/');
    if (slash == std::string::npos) continue;
    any_folder = true;
    if (!is_one_of(unicode_lower(std::string_view(a.rel_path).substr(0, slash)), kContentFolders)) return false;
  }
  // Only a song's own content folders below it: the chosen folder is the inside of one song's folder.
  return any_folder;
}

// The folder is judged before the name: a bounce folder accepts any audio file, and a session
// audio folder without one rejects it even if it is called "Final Mix". For a project "Blue Sky",
// "Blue Sky Club.wav" of 200 seconds passes by its leading tokens, while a 2-second "Blue Sky
// Kick.wav" does not. The size test must come before std::equal, which would otherwise read past
// the shorter list.
bool is_bounce_candidate(const scan::Asset& a, const std::vector<std::string>& project_tokens) {
  if (a.kind != scan::AssetKind::Audio || !a.audio) return false;
  const bool bounce_folder = in_bounce_folder(a);
  if (in_session_audio_folder(a) && !bounce_folder) return false;
  if (bounce_folder) return true;
  const auto tokens = alnum_tokens(name_stem(a.file_name));
  if (any_token_in(tokens, kBounceWords)) return true;
  if (a.label.group == lexicon::TrackGroup::Reference) return true;
  // A file named after the song and as long as a song is a bounce of it, whatever else its name says.
  return !project_tokens.empty() && tokens.size() >= project_tokens.size() &&
         std::equal(project_tokens.begin(), project_tokens.end(), tokens.begin()) && a.audio->duration_secs &&
         *a.audio->duration_secs >= kNamedLikeProjectSecs;
}

// The first difference decides, in the order undamaged, name rank, not a copy, lossless, newer,
// longer, path. So an intact "Song Master.mp3" beats an intact "Song Final.wav", because rank 3
// against 2 is settled before lossy is looked at. The path at the end makes the choice independent
// of the input order. most_recent_reason repeats the tests that come before the save time, so a
// change to those belongs in both.
bool better_bounce(const scan::Asset* a, const scan::Asset* b) {
  if (is_critical(*a) != is_critical(*b)) return !is_critical(*a);
  const int rank_a = bounce_name_rank(a->file_name);
  const int rank_b = bounce_name_rank(b->file_name);
  if (rank_a != rank_b) return rank_a > rank_b;
  if (looks_like_copy(a->file_name) != looks_like_copy(b->file_name)) return !looks_like_copy(a->file_name);
  if (is_lossy(*a) != is_lossy(*b)) return !is_lossy(*a);
  if (a->modified_unix != b->modified_unix) return earlier(b->modified_unix, a->modified_unix);
  // The arguments are swapped to put the longer file first; strong_order, unlike a plain <, also
  // gives NaN a fixed place, which keeps the comparison valid for sorting.
  if (const auto by_length = std::strong_order(duration_of(*b), duration_of(*a)); by_length != 0) return by_length < 0;
  return a->rel_path < b->rel_path;
}

// Here suggested means ticked for the user. A session audio folder overrides everything else: the
// item is unticked even at high confidence, and its reason gains a sentence saying why. Elsewhere
// only similar recordings and low confidence stay unticked.
ArchiveItem make_archive_item(const scan::Asset& a, const std::string& keeper, ArchiveItemKind kind, std::string reason,
                              lexicon::Confidence confidence) {
  ArchiveItem item;
  item.asset_id = a.id;
  item.rel_path = a.rel_path;
  item.kind = kind;
  item.keeper = keeper;
  item.confidence = confidence;
  item.bytes = a.size_bytes;
  if (in_session_audio_folder(a) && !in_bounce_folder(a)) {
    item.reason = fmt::format("{} It's in a session's audio folder, so a session may still use it.", reason);
    item.suggested = false;
  } else {
    item.reason = std::move(reason);
    item.suggested = kind != ArchiveItemKind::Similar && confidence != lexicon::Confidence::Low;
  }
  return item;
}

struct GroupItem {
  ArchiveItemKind kind;
  std::string reason;
};

// The bounce flag describes the file being listed, not its keeper, and changes only the item's
// kind; the reason reads the same either way. Similar recordings ignore it.
GroupItem item_for_group(GroupKind kind, bool bounce, const scan::Asset& keeper) {
  switch (kind) {
    case GroupKind::Exact:
      return {bounce ? ArchiveItemKind::DuplicateBounce : ArchiveItemKind::Duplicate,
              fmt::format("{} as {}.", "Byte-for-byte the same", keeper.rel_path)};
    case GroupKind::SameAudio:
      return {bounce ? ArchiveItemKind::DuplicateBounce : ArchiveItemKind::Duplicate,
              fmt::format("{} as {}.", "The same audio", keeper.rel_path)};
    case GroupKind::Versions:
      return {bounce ? ArchiveItemKind::OldBounce : ArchiveItemKind::OldVersion,
              fmt::format("An earlier version of {}.", keeper.file_name)};
    case GroupKind::Similar:
      return {ArchiveItemKind::Similar,
              fmt::format("Probably the same recording as {}, though not identical. Listen before you choose.",
                          keeper.file_name)};
  }
  return {ArchiveItemKind::Duplicate, {}};
}

// Reviews one project. Call run once per object: it fills the candidate and handled sets as it
// goes and moves the finished project out at the end.
class ProjectReview {
 public:
  ProjectReview(std::vector<const scan::Asset*> assets, std::string name, std::string folder)
      : assets_(std::move(assets)) {
    project_.name = std::move(name);
    project_.folder = std::move(folder);
    // Counted from the member, since the parameter has already been moved from.
    project_.files = assets_.size();
    for (const scan::Asset* a : assets_) by_id_[a->id] = a;
  }

  ArchiveProject run() {
    const auto project_tokens = alnum_tokens(project_.name);
    for (const scan::Asset* a : assets_) {
      if (is_bounce_candidate(*a, project_tokens)) {
        candidates_.push_back(a);
        candidate_ids_.insert(a->id);
      }
    }
    // The best candidate must end up at index 0: it is taken as the final bounce, and old_bounces
    // starts its loop at 1 to leave it out.
    std::ranges::sort(candidates_, better_bounce);
    const scan::Asset* final_bounce = candidates_.empty() ? nullptr : candidates_.front();

    // review_files gets a contiguous run of assets, while this class holds pointers, hence the
    // copies. Its groups name their members by id, so the items are built from the original assets
    // through asset().
    std::vector<scan::Asset> copies;
    copies.reserve(assets_.size());
    for (const scan::Asset* a : assets_) copies.push_back(*a);
    for (const auto& group : review_files(copies).groups) items_from_group(group, final_bounce);

    // Runs after the groups so that a bounce already listed as a duplicate keeps that more exact
    // reason. With no candidates it is skipped, and the project gets no final bounce from this
    // review.
    if (final_bounce) old_bounces(*final_bounce);
    std::ranges::stable_sort(project_.items, [](const ArchiveItem& x, const ArchiveItem& y) {
      if (x.suggested != y.suggested) return x.suggested;
      return unicode_lower(x.rel_path) < unicode_lower(y.rel_path);
    });
    return std::move(project_);
  }

 private:
  const scan::Asset* asset(const std::string& id) const {
    const auto found = by_id_.find(id);
    return found == by_id_.end() ? nullptr : found->second;
  }

  // The group's own keeper gives way in two cases. If the final bounce is a member, it becomes the
  // keeper, so it can never be listed for setting aside. Otherwise a keeper that looks like a copy
  // yields to the first member that does not: with "Kick (1).wav" as keeper and "Kick.wav" in the
  // group, "Kick.wav" is kept. If all members look like copies, the original keeper stays.
  void items_from_group(const ReviewGroup& group, const scan::Asset* final_bounce) {
    // Bounces that are versions of each other are judged as bounces below, against the final one.
    if (group.kind == GroupKind::Versions &&
        std::ranges::all_of(group.members, [&](const std::string& id) { return candidate_ids_.contains(id); })) {
      return;
    }
    std::string keeper_id = group.keeper;
    if (final_bounce && std::ranges::find(group.members, final_bounce->id) != group.members.end()) {
      keeper_id = final_bounce->id;
    } else if (const scan::Asset* k = asset(group.keeper); k && looks_like_copy(k->file_name)) {
      for (const auto& id : group.members) {
        if (const scan::Asset* m = asset(id); m && !looks_like_copy(m->file_name)) {
          keeper_id = id;
          break;
        }
      }
    }
    const scan::Asset* keeper = asset(keeper_id);
    if (!keeper) return;

    for (const auto& id : group.members) {
      // A file that appears in several groups is listed once, for the first group that reaches it.
      if (id == keeper_id || handled_.contains(id)) continue;
      const scan::Asset* member = asset(id);
      if (!member) continue;
      handled_.insert(id);
      auto [kind, reason] = item_for_group(group.kind, candidate_ids_.contains(id), *keeper);
      project_.items.push_back(make_archive_item(*member, keeper->rel_path, kind, std::move(reason), group.confidence));
    }
  }

  // Lists the remaining candidates that the final bounce replaces, then records the final bounce
  // with its reason and confidence. The second part depends on the first, since made_any feeds the
  // confidence.
  void old_bounces(const scan::Asset& final_bounce) {
    const std::string final_key = version_name_key(final_bounce.file_name).key;
    bool made_any = false;
    for (std::size_t i = 1; i < candidates_.size(); ++i) {
      const scan::Asset& c = *candidates_[i];
      if (handled_.contains(c.id)) continue;
      const std::string key = version_name_key(c.file_name).key;
      // One key may begin the other, so "blue sky" and "blue sky club" count as the same name.
      const bool same_name =
          key == final_key || (!key.empty() && (key.starts_with(final_key) || final_key.starts_with(key)));
      // With equal times both flags are false, and the bounce is then listed only if its name
      // matches.
      const bool saved_before = earlier(c.modified_unix, final_bounce.modified_unix);
      const bool saved_after = earlier(final_bounce.modified_unix, c.modified_unix);
      const bool alternate = any_token_in(alnum_tokens(name_stem(c.file_name)), kAlternateWords);
      // A bounce saved after the final one is not an earlier bounce, however its name reads: it may be a newer
      // mix that the names rank lower, and the user should judge it rather than see it ticked away.
      if (!(same_name || saved_before) || alternate || saved_after) continue;
      handled_.insert(c.id);
      made_any = true;
      // Name and save time together give high confidence, either one alone medium. Such an item is
      // always ticked, because a candidate is never in a session audio folder without a bounce
      // folder as well.
      project_.items.push_back(
          make_archive_item(c, final_bounce.rel_path, ArchiveItemKind::OldBounce,
                            fmt::format("An earlier bounce{}. {} is the final one.",
                                        saved_before ? ", saved before the final" : "", final_bounce.file_name),
                            same_name && saved_before ? lexicon::Confidence::High : lexicon::Confidence::Medium));
    }

    FinalBounce chosen;
    chosen.asset_id = final_bounce.id;
    chosen.rel_path = final_bounce.rel_path;
    const int rank = bounce_name_rank(final_bounce.file_name);
    if (candidates_.size() == 1) {
      chosen.reason = "The only bounce of the song.";
    } else {
      // The ternary asks for the save-time reason only at rank 1 or 0, where the name did not
      // decide. A result might read "Named as the master, of 3 bounces, lossless."; the count
      // includes candidates already listed as duplicates.
      const std::string why = rank == 3   ? std::string("Named as the master")
                              : rank == 2 ? std::string("Named as the final mix")
                                          : most_recent_reason(final_bounce);
      chosen.reason =
          fmt::format("{}, of {} bounces{}.", why, candidates_.size(), is_lossy(final_bounce) ? "" : ", lossless");
    }
    // A telling name or a lack of rivals is enough for high confidence. Otherwise the choice is
    // medium if at least one earlier bounce was listed above, and low if none was.
    if (rank >= 2 || candidates_.size() == 1) {
      chosen.confidence = lexicon::Confidence::High;
    } else {
      chosen.confidence = made_any ? lexicon::Confidence::Medium : lexicon::Confidence::Low;
    }
    project_.final_bounce = std::move(chosen);
  }

  // Why a final bounce chosen by its save time is the one: the most recent, or, when bounces saved after it lost to it
  // for being damaged, rough, copies or lossy, the most recent of those that aren't, so the user isn't told an older
  // file is the newest.
  std::string most_recent_reason(const scan::Asset& final_bounce) const {
    bool damaged = false;
    bool rough = false;
    bool copy = false;
    bool lossy = false;
    for (const scan::Asset* c : candidates_) {
      if (c == &final_bounce || !earlier(final_bounce.modified_unix, c->modified_unix)) continue;
      // The final bounce goes first, so a newer one lost on one of the tests before the save time.
      if (is_critical(*c) != is_critical(final_bounce)) {
        damaged = true;
      } else if (bounce_name_rank(c->file_name) != bounce_name_rank(final_bounce.file_name)) {
        // The final bounce has rank 0 or 1 when this is called, and a newer one that lost on rank
        // must be lower, so it has rank 0: a draft word in its name.
        rough = true;
      } else if (looks_like_copy(c->file_name) != looks_like_copy(final_bounce.file_name)) {
        copy = true;
      } else {
        // Damage, rank and copy are equal here, so lossy is the one test before the save time that
        // can have put this newer file behind.
        lossy = true;
      }
    }
    std::vector<std::string_view> lacks;
    if (damaged) lacks.emplace_back("damaged");
    if (rough) lacks.emplace_back("named as a draft");
    if (copy) lacks.emplace_back("a copy");
    if (lossy) lacks.emplace_back("lossy");
    if (lacks.empty()) return "The most recently saved";
    std::string listed(lacks.front());
    for (std::size_t i = 1; i < lacks.size(); ++i) {
      // Joins the last word with "or" and the others with commas: "damaged, a copy or lossy".
      listed += i + 1 == lacks.size() ? " or " : ", ";
      listed += lacks[i];
    }
    return fmt::format("The most recently saved bounce that isn't {}", listed);
  }

  std::vector<const scan::Asset*> assets_;
  std::unordered_map<std::string, const scan::Asset*> by_id_;
  // Best first once run has sorted it; candidate_ids_ holds the ids of the same files for quick
  // lookup.
  std::vector<const scan::Asset*> candidates_;
  std::unordered_set<std::string> candidate_ids_;
  // Ids that already have an item, shared by items_from_group and old_bounces.
  std::unordered_set<std::string> handled_;
  ArchiveProject project_;
};

// Precision falls as the size grows: 5,242,880 bytes give "5.0 MB", 15,728,640 give "15 MB", and
// from 1,024 MB on the text switches to GB with one decimal.
std::string size_text(std::uint64_t bytes) {
  const double mib = static_cast<double>(bytes) / kBytesPerMib;
  if (mib >= 1024.0) return fmt::format("{:.1f} GB", mib / 1024.0);
  if (mib >= 10.0) return fmt::format("{:.0f} MB", mib);
  return fmt::format("{:.1f} MB", mib);
}

}  // namespace

std::vector<std::string> alnum_tokens(std::string_view text) {
  const std::string lower = unicode_lower(text);
  std::vector<std::string> tokens;
  std::string current;
  for (std::size_t pos = 0; pos < lower.size();) {
    const std::size_t at = pos;
    if (is_word_character(next_code_point(lower, pos))) {
      current.append(lower, at, pos - at);
    } else if (!current.empty()) {
      tokens.push_back(std::move(current));
      // A moved-from string has no guaranteed content, so it is cleared before the next token is
      // built.
      current.clear();
    }
  }
  if (!current.empty()) tokens.push_back(std::move(current));
  return tokens;
}

// The strongest word wins whatever its place in the name, so "Rough Master" ranks 3, and a name
// with none of the words ranks 1, above a draft. "Premaster" is a different token from "master"
// and also ranks 1. old_bounces tests for 2 and 3 by value, so renumbering the ranks must reach it
// too.
int bounce_name_rank(std::string_view file_name) {
  const auto tokens = alnum_tokens(name_stem(file_name));
  const auto has = [&](std::initializer_list<std::string_view> words) {
    return std::ranges::any_of(tokens,
                               [&](const std::string& t) { return std::ranges::find(words, t) != words.end(); });
  };
  if (has({"master", "mastered"})) return 3;
  if (has({"final"})) return 2;
  if (has({"rough", "demo", "wip", "draft"})) return 0;
  return 1;
}

// Catches "Song copy.wav" and "Song (1).wav"; any closing bracket at the end of the stem counts,
// whatever it encloses.
bool looks_like_copy(std::string_view file_name) {
  const std::string_view stem = name_stem(file_name);
  const auto tokens = alnum_tokens(stem);
  if (std::ranges::find(tokens, "copy") != tokens.end()) return true;
  return trim_end_space(stem).ends_with(')');
}

// Compares only the parts followed by a slash, so the file's own name never matches. The path is
// lower-cased here but the names are not, so callers must pass them in lower case.
bool has_folder_named(std::string_view rel_path, std::span<const std::string_view> names) {
  std::size_t start = 0;
  for (std::size_t slash = rel_path.find('/'); slash != std::string_view::npos; slash = rel_path.find('/', start)) {
    const std::string folder = unicode_lower(rel_path.substr(start, slash - start));
    if (std::ranges::find(names, std::string_view(folder)) != names.end()) return true;
    start = slash + 1;
  }
  return false;
}

// Files are grouped by their first folder. The empty key takes the files at the root, or every
// file when the folder is one project, and that group is named after root_name. An empty span
// gives a review with no projects and no notes.
ArchiveReview review_project_folder(std::span<const scan::Asset> assets, std::string_view root_name) {
  const bool one_project = chosen_folder_is_one_project(assets);
  std::map<std::string, std::vector<const scan::Asset*>> by_key;  // byte order of the keys
  for (const scan::Asset& a : assets) {
    const std::size_t slash = a.rel_path.find('/');
    by_key[one_project || slash == std::string::npos ? std::string() : a.rel_path.substr(0, slash)].push_back(&a);
  }

  ArchiveReview review;
  for (auto& [key, members] : by_key) {
    review.projects.push_back(ProjectReview(std::move(members), key.empty() ? std::string(root_name) : key, key).run());
  }
  // Projects with something to list go first, then by lower-cased name; the sort is stable, so
  // names differing only in case keep the key order of the map.
  std::ranges::stable_sort(review.projects, [](const ArchiveProject& x, const ArchiveProject& y) {
    if (x.items.empty() != y.items.empty()) return !x.items.empty();
    return unicode_lower(x.name) < unicode_lower(y.name);
  });

  std::size_t unticked_in_sessions = 0;
  for (const auto& p : review.projects) {
    for (const auto& item : p.items) {
      // Only ticked items count towards the bytes, so the total is what accepting the suggestions
      // as they stand would free.
      if (item.suggested) review.suggested_bytes += item.bytes;
      if (!item.suggested && has_folder_named(item.rel_path, kSessionAudioFolders)) ++unticked_in_sessions;
    }
  }
  if (unticked_in_sessions >= 1) {
    const bool one = unticked_in_sessions == 1;
    review.notes.push_back(
        fmt::format("{} {} in a session's audio folder {} listed but not ticked: a session may still use {}.",
                    unticked_in_sessions, one ? "file" : "files", one ? "is" : "are", one ? "it" : "them"));
  }
  if (review.suggested_bytes > 0) {
    review.notes.push_back(
        fmt::format("Setting the ticked files aside frees {} in the projects. They move to “Set aside”, nothing is "
                    "deleted, and you "
                    "can undo it.",
                    size_text(review.suggested_bytes)));
  }
  return review;
}

}  // namespace vorn::review
