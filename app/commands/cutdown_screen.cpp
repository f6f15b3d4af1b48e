/*
 * Answers the Cutdowns screen's requests about its listening notes and its remembered state.
 * Commands that name a folder pass it through granted_track_folder first, then go to one of two
 * stores: a single notes file shared by all tracks, filtered by a key made from the stems, or a
 * directory of screen memories looked up by folder. When the data folder can't be found, saving
 * and exporting are refused, while listing notes gives an empty list and loading a memory gives
 * null.
 */
#include "app/commands/cutdown_screen.hpp"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/clock.hpp"
#include "app/context.hpp"
#include "app/paths.hpp"
#include "app/state/cutdown_analysis.hpp"
#include "core/base/error.hpp"
#include "core/base/version.hpp"
#include "core/cutdown/notes_store.hpp"
#include "core/cutdown/screen_memory.hpp"
#include "core/edits/planner.hpp"
#include "core/structure/stems_key.hpp"
#include "core/structure/structure_cache.hpp"
#include "core/structure/track_stems.hpp"

namespace vorn::app {

// The page's screen state as it came: any value, null read as none.
struct ScreenState {
  nlohmann::json value;
};

}  // namespace vorn::app

namespace vorn::json {

// Takes the page's value whole, without checking its shape. The specialisation must live in
// vorn::json and come before the first arg<ScreenState>, which is why the app namespace is closed
// and opened again around it.
template <>
struct Codec<app::ScreenState> {
  template <class Tree>
  static Status read(const Tree& v, TreeSource, app::ScreenState& out) {
    out.value = v;
    return {};
  }
};

}  // namespace vorn::json

namespace vorn::app {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNoDataFolder = "Vorn's data folder isn't available.";

// Returns the bare unexpected so that one helper serves both the handlers' BodyResult and the
// Result<fs::path> of granted_track_folder.
std::unexpected<CoreError> refuse(std::string_view sentence) {
  return std::unexpected(message_error(std::string(sentence)));
}

struct NotesText {
  std::string text;
  std::uint64_t count = 0;
};

auto json_form(json::For<NotesText>) {
  return json::record<NotesText>("NotesText", json::field("text", &NotesText::text),
                                 json::field("count", &NotesText::count));
}

// Turns a moment heard in a mix into a stored note. The analysed track is needed because the note
// is worked out from its stems and bar lines, not from the time alone.
BodyResult cutdown_mark(Call& call) {
  const auto folder_text = VORN_TRY(arg<std::string>(call, "folder"));
  cutdown::Mark mark;
  mark.heard = VORN_TRY(arg<cutdown::Heard>(call, "heard"));
  mark.mix_type = VORN_TRY(arg<std::string>(call, "mixType"));
  mark.time = VORN_TRY(arg<double>(call, "time"));
  mark.word = VORN_TRY(arg<std::optional<std::string>>(call, "word"));
  const auto at_unix = VORN_TRY(arg<std::optional<std::int64_t>>(call, "atUnix"));
  const fs::path folder = VORN_TRY(granted_track_folder(call, folder_text));

  // A mark can't be stopped: nothing raises this flag.
  const std::atomic<bool> never{false};
  const SharedAnalysedTrack track = VORN_TRY(cutdown_analysis(*call.app, folder, {}, never));
  const auto store = cutdown_notes_path();
  if (!store) return refuse(kNoDataFolder);
  // The page may send its own time for the mark; without one, the present moment is used.
  mark.at_unix = at_unix.value_or(now_unix_secs());
  const cutdown::Note note = VORN_TRY(cutdown::note_from_mark(track->track().stems, track->map().bars, mark));
  VORN_TRY(cutdown::append_cutdown_note(*store, note));
  // Read back from the store under the new note's own key after the append, so the answer includes
  // that note.
  return json_result(cutdown::notes_for_track(*store, note.track));
}

BodyResult cutdown_notes(Call& call) {
  const fs::path folder = VORN_TRY(granted_track_folder(call, VORN_TRY(arg<std::string>(call, "folder"))));
  // The key a mark gives its note, from the same listing of the same resolved folder.
  const std::string key =
      structure::stems_key(structure::collect_track_stems(folder).stems, cutdown::kNotesStemsKeyKind);
  const auto store = cutdown_notes_path();
  // No data folder means no notes to show, which is an answer and not an error.
  if (!store) return json_result(std::vector<cutdown::Note>{});
  return json_result(cutdown::notes_for_track(*store, key));
}

BodyResult cutdown_notes_text(Call&) {
  const auto store = cutdown_notes_path();
  if (!store) return refuse(kNoDataFolder);
  // Counts the notes of every track, as the export isn't limited to one folder either.
  const std::uint64_t count = cutdown::read_cutdown_notes(*store).size();
  auto text = VORN_TRY(cutdown::cutdown_notes_export(*store, program_version()));
  return json_result(NotesText{std::move(text), count});
}

BodyResult cutdown_stems_key(Call& call) {
  const fs::path folder = VORN_TRY(granted_track_folder(call, VORN_TRY(arg<std::string>(call, "folder"))));
  return json_result(cutdown::folder_stems_key(folder));
}

BodyResult cutdown_memory_save(Call& call) {
  const auto folder_text = VORN_TRY(arg<std::string>(call, "folder"));
  const auto stems_key = VORN_TRY(arg<std::string>(call, "stemsKey"));
  const auto state = VORN_TRY(arg<std::optional<ScreenState>>(call, "state"));
  const fs::path folder = VORN_TRY(granted_track_folder(call, folder_text));
  const auto screens = cutdown_screens_dir();
  if (!screens) return refuse(kNoDataFolder);
  // A state that is missing or null leaves this empty, and saving an empty one makes the store
  // forget the folder. Any other value is kept as it came.
  std::optional<nlohmann::json> kept;
  if (state) kept = state->value;
  // The stems key is the one the page sent with the state, not one worked out afresh here.
  VORN_TRY(cutdown::save_cutdown_memory(*screens, folder, stems_key, kept));
  return null_result();
}

BodyResult cutdown_memory_load(Call& call) {
  const fs::path folder = VORN_TRY(granted_track_folder(call, VORN_TRY(arg<std::string>(call, "folder"))));
  const auto screens = cutdown_screens_dir();
  // The screen opens as if nothing had been remembered.
  if (!screens) return null_result();
  return json_result(cutdown::load_cutdown_memory(*screens, folder));
}

}  // namespace

// Resolves first and asks for the grant second, since it is the resolved path that has to be
// granted. The caller gets that resolved path back and should use it in place of the text.
Result<fs::path> granted_track_folder(const Call& call, std::string_view text) {
  auto folder = VORN_TRY(resolve_user_path(text));
  if (!call.app->grants.allowed(folder)) return refuse(Grants::kNotGranted);
  return folder;
}

// Only the notes' text runs on the main thread; the commands that work on a folder run as tasks.
void register_cutdown_screen_commands(Dispatcher& dispatcher) {
  dispatcher.add({"cutdown_mark",
                  RunsOn::Task,
                  cutdown_mark,
                  {"folder", "heard", "mixType", "time", optional_arg("word"), optional_arg("atUnix")}});
  dispatcher.add({"cutdown_notes", RunsOn::Task, cutdown_notes, {"folder"}});
  dispatcher.add({"cutdown_notes_text", RunsOn::MainThread, cutdown_notes_text, NoArgs{}});
  dispatcher.add({"cutdown_stems_key", RunsOn::Task, cutdown_stems_key, {"folder"}});
  dispatcher.add(
      {"cutdown_memory_save", RunsOn::Task, cutdown_memory_save, {"folder", "stemsKey", optional_arg("state")}});
  dispatcher.add({"cutdown_memory_load", RunsOn::Task, cutdown_memory_load, {"folder"}});
}

}  // namespace vorn::app
