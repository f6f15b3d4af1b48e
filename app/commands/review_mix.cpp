/*
 * Ties the session mix kept with a folder to the files of that folder's stored scan and answers
 * with each matched track's settings in words. The mix is read from disk on every call, while the
 * files come from the scan held in the app state, so the same folder can answer with no files
 * before a scan and with some after it.
 */
#include "app/commands/review_mix.hpp"

#include <map>
#include <string>
#include <vector>

#include "app/context.hpp"
#include "app/paths.hpp"
#include "core/base/result.hpp"
#include "core/json/json.hpp"
#include "core/review/mix.hpp"

namespace vorn::app {

namespace {

struct MixFileView {
  std::string name;
  std::vector<std::string> lines;
};

struct MixView {
  std::string source;
  std::map<std::string, MixFileView> files;  // by relPath
};

inline auto json_form(json::For<MixFileView>) {
  using F = MixFileView;
  return json::record<F>("MixFileView", json::field("name", &F::name), json::field("lines", &F::lines));
}

inline auto json_form(json::For<MixView>) {
  using V = MixView;
  return json::record<V>("MixView", json::field("source", &V::source), json::field("files", &V::files));
}

BodyResult session_mix(Call& call) {
  auto root_text = VORN_TRY(arg<std::string>(call, "root"));
  auto root = VORN_TRY(resolve_user_path(root_text));
  const auto mix = VORN_TRY(review::read_session_mix(root));
  if (!mix) return null_result();

  // A folder not scanned in this run has no files to tie to the mix yet; that is not an error.
  MixView view{mix->source, {}};
  // Files the mix doesn't match are left out: of three scanned files with one match, `files` gets
  // one entry. The loop runs over value_or's own result, which lives until the loop ends.
  for (const auto& [rel_path, asset] : stored_scan(call.app->state, root).value_or(StoredScan{})) {
    if (const review::TrackMix* track = review::match_mix_files(*mix, rel_path)) {
      view.files.emplace(rel_path, MixFileView{track->name, review::describe_channel_mix(track->channel, *mix)});
    }
  }
  return json_result(view);
}

}  // namespace

void register_mix_commands(Dispatcher& dispatcher) {
  dispatcher.add({"session_mix", RunsOn::Task, session_mix, {"root"}});
}

}  // namespace vorn::app
