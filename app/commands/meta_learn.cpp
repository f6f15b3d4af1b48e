/*
 * Serves the page's work with tags: reading a folder's tags, learning from them, suggesting and
 * checking values, and recording what the user answered. Learning joins the folder's tags with the
 * style feedback kept in the roaming data folder, so what record_style_feedback appends is read by
 * the next learning. Learning, showing and suggesting first offer that data folder to the own-tags
 * store, before anything there is used. The two commands that read a whole folder register under
 * one job kind in meta_cancel, which makes them stoppable.
 */
#include "app/commands/meta_learn.hpp"

#include <string>
#include <vector>

#include "app/commands/meta_run.hpp"
#include "app/context.hpp"
#include "app/paths.hpp"
#include "app/store/audit.hpp"
#include "core/analysis/music_model.hpp"
#include "core/analysis/music_model_json.hpp"
#include "core/analysis/own_tags_json.hpp"
#include "core/analysis/own_tags_store.hpp"
#include "core/analysis/tag_learning.hpp"
#include "core/analysis/tag_learning_json.hpp"
#include "core/audit/track_details.hpp"
#include "core/base/text.hpp"
#include "core/metadata/tag_checks.hpp"
#include "core/metadata/tag_checks_json.hpp"
#include "core/scan/folder_tags.hpp"
#include "core/scan/tag_suggestions.hpp"
#include "core/scan/tag_suggestions_json.hpp"
#include "core/tags/tag_io_json.hpp"
#include "core/tags/tags.hpp"

namespace vorn::app {

namespace {

BodyResult meta_read_folder(Call& call) {
  auto root_text = VORN_TRY(arg<std::string>(call, "root"));
  auto root = VORN_TRY(resolve_user_path(root_text));
  // Registered before the reading starts and kept until the function returns, so a stop can arrive
  // at any point of the reading.
  const CancelRegistration stop(call.app->state.meta_cancel, kMetaJobKind);
  auto files = VORN_TRY(scan::read_folder_tags(root, *stop.flag()));
  // The page plays the files it lists; a folder it was refused lists none, so the page gets no way into it.
  call.app->grants.allow_folder(root);
  return json_result(files);
}

// One stop flag covers both long steps, the reading of the folder and the learning itself. The
// arguments and both folders are settled before the job is registered.
BodyResult meta_learn_tags(Call& call) {
  auto root_text = VORN_TRY(arg<std::string>(call, "root"));
  auto channel = VORN_TRY(channel_arg(call, "onEvent"));
  auto root = VORN_TRY(resolve_user_path(root_text));
  auto data_dir = VORN_TRY(roaming_data_dir());
  const CancelRegistration stop(call.app->state.meta_cancel, kMetaJobKind);

  analysis::offer_own_tags_folder(data_dir);
  auto files = VORN_TRY(scan::read_folder_tags(root, *stop.flag()));
  analysis::LearnRequest request;
  request.folder = path_text(root);
  for (auto& file : files) {
    // A file whose tags couldn't be read is left out and doesn't fail the learning: of 10 files
    // with 2 errors, 8 are passed on. When none is left the request still goes out with an empty
    // list, and learn_own_tags decides the answer. The fields are moved, so `files` is spent after
    // this loop.
    if (!file.error) request.files.push_back({std::move(file.abs_path), std::move(file.meta)});
  }
  // Read anew for each learning, so answers given since the last one count.
  request.corrections = analysis::read_style_feedback(data_dir);
  request.data_dir = data_dir;
  request.on_event = [channel](const analysis::LearnEvent& event) { channel.send(event); };
  request.listener = analysis::music_model_listener();
  request.ear = analysis::music_model_ear();
  auto learnt = VORN_TRY(analysis::learn_own_tags(request, *stop.flag()));
  return json_result(analysis::own_tags_for_page(std::move(learnt)));
}

// Asked by the page before it offers learning: the sentence why learning can't listen here, or null when it can.
BodyResult meta_learn_unavailable(Call&) {
  // Tests the same listener that meta_learn_tags puts into its request, so the page's offer and
  // the learning agree.
  if (analysis::music_model_listener()) return null_result();
  return json_result(std::string(analysis::kNoMusicModel));
}

// Answers null when nothing has been learnt, so the page can tell that from learnt tags that are
// out of use.
BodyResult meta_own_tags(Call&) {
  auto data_dir = VORN_TRY(roaming_data_dir());
  analysis::offer_own_tags_folder(data_dir);
  auto tags = analysis::read_own_tags();
  if (!tags) return null_result();
  // Layers learnt over another model's embedding are shown as out of use, which is how suggestions treat them.
  return json_result(
      analysis::own_tags_for_page(analysis::own_tags_for_ear(std::move(*tags), analysis::music_model_ear())));
}

BodyResult meta_forget_tags(Call&) {
  auto data_dir = VORN_TRY(roaming_data_dir());
  // Takes the data folder directly, so unlike its neighbours it doesn't need the folder offered
  // first.
  VORN_TRY(analysis::forget_own_tags(data_dir));
  return null_result();
}

BodyResult meta_suggest(Call& call) {
  auto path_arg = VORN_TRY(arg<std::string>(call, "path"));
  auto path = VORN_TRY(resolve_user_path(path_arg));
  auto data_dir = VORN_TRY(roaming_data_dir());
  analysis::offer_own_tags_folder(data_dir);
  // The listener is handed on without a test, though it can be empty, as meta_learn_unavailable
  // shows; an error from the call goes back to the page.
  auto suggestions = VORN_TRY(scan::suggest_tag_values(path, analysis::music_model_listener()));
  return json_result(suggestions);
}

// Works on the values the page sent, not on a file, so edits can be checked before they are saved.
BodyResult meta_validate(Call& call) {
  auto tags = VORN_TRY(arg<metadata::Tags>(call, "meta"));
  return json_result(metadata::check_tags(tags));
}

BodyResult track_details_record(Call& call) {
  auto record = VORN_TRY(arg<audit::Confirmation>(call, "record"));
  auto entry = audit::track_details_audit_entry(record);
  // The track is recorded as the page named it: it is a label here, never opened.
  const std::filesystem::path track(record.track);
  const std::optional<std::filesystem::path> no_output;
  // The count of 0 and the empty output say that this record stands for an answer and not for
  // files written. Summary and details are moved out of `entry`, which isn't used afterwards.
  append_audit_record_with_files(
      {AuditAction::TrackDetails, track, std::move(entry.summary), 0, no_output, std::move(entry.details)});
  return null_result();
}

// The journal is opened for appending, so two answers at once each add their own line without a lock.
BodyResult record_style_feedback(Call& call) {
  auto feedback = VORN_TRY(arg<analysis::StyleFeedback>(call, "feedback"));
  auto data_dir = VORN_TRY(roaming_data_dir());
  VORN_TRY(analysis::append_style_feedback(data_dir, feedback));
  return null_result();
}

}  // namespace

// meta_validate and track_details_record run on the main thread, where a slow step would hold up
// other work; the handlers that read folders, stores or the model are tasks.
void register_meta_learn_commands(Dispatcher& dispatcher) {
  dispatcher.add({"meta_read_folder", RunsOn::Task, meta_read_folder, {"root"}});
  dispatcher.add({"meta_learn_tags", RunsOn::Task, meta_learn_tags, {"root", "onEvent"}});
  dispatcher.add({"meta_learn_unavailable", RunsOn::Task, meta_learn_unavailable, NoArgs{}});
  dispatcher.add({"meta_own_tags", RunsOn::Task, meta_own_tags, NoArgs{}});
  dispatcher.add({"meta_forget_tags", RunsOn::Task, meta_forget_tags, NoArgs{}});
  dispatcher.add({"meta_suggest", RunsOn::Task, meta_suggest, {"path"}});
  dispatcher.add({"meta_validate", RunsOn::MainThread, meta_validate, {"meta"}});
  dispatcher.add({"track_details_record", RunsOn::MainThread, track_details_record, {"record"}});
  dispatcher.add({"record_style_feedback", RunsOn::Task, record_style_feedback, {"feedback"}});
}

}  // namespace vorn::app
