#include "app/commands/review_sources.hpp"

#include "app/context.hpp"
#include "app/paths.hpp"
#include "core/audio/sniff.hpp"
#include "core/base/result.hpp"
#include "core/base/text.hpp"
#include "core/review/dawproject_import.hpp"
#include "core/review/gather.hpp"
#include "core/review/mix.hpp"
#include "core/review/unpack.hpp"

namespace vorn::app {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kImportsFolderName = "Imports";

Result<fs::path> imports_folder() {
  auto data = app_data_dir();
  if (!data) return std::unexpected(message_error("Vorn couldn't find its working folder."));
  return *data / kImportsFolderName;
}

// A root that isn't valid Unicode can't reach the page: said as the record writer's failure.
BodyResult answer(const PreparedSource& prepared) {
  auto text = json::write_compact(prepared);
  if (!text) return std::unexpected(message_error("JSON error: " + text.error().text()));
  return std::move(*text);
}

BodyResult prepare_source(Call& call) {
  auto path_text_arg = VORN_TRY(arg<std::string>(call, "path"));
  auto path = VORN_TRY(resolve_user_path(path_text_arg));
  AppContext& app = *call.app;

  std::error_code ec;
  if (fs::symlink_status(path, ec).type() == fs::file_type::directory && !ec) {
    // A folder is worked on where it is; only its kept mix (from an earlier import) is read. It is granted once
    // the page is given it.
    const auto mix = VORN_TRY(review::read_session_mix(path));
    auto answered = answer({path, std::nullopt, {}, mix ? std::optional<std::string>(mix->source) : std::nullopt});
    if (answered) app.grants.allow_folder(path);
    return answered;
  }

  const auto container = VORN_TRY(audio::sniff_container(path));
  if (container != audio::AudioContainer::Zip) {
    return std::unexpected(message_error("Drop a folder, a zip file or some audio files."));
  }
  auto imports = VORN_TRY(imports_folder());

  auto unpacked = VORN_TRY(review::extract_zip_safely(path, imports, review::kSourceArchiveLimits));
  // A failed mix import leaves the unpacked folder in place: its audio is still good to scan another time.
  auto imported = VORN_TRY(review::import_dawproject(unpacked.folder, path));

  app.grants.allow_folder(unpacked.folder);
  PreparedSource prepared{unpacked.folder, vorn::path_text(path.filename()), std::move(unpacked.skipped), std::nullopt};
  if (imported) {
    prepared.mix_source = (imported)->mix.source;
    for (auto& refused : (imported)->refused) prepared.skipped.push_back(std::move(refused));
  }
  return answer(prepared);
}

BodyResult prepare_files(Call& call) {
  auto texts = VORN_TRY(arg<std::vector<std::string>>(call, "paths"));
  std::vector<fs::path> paths;
  paths.reserve(texts.size());
  for (const auto& text : texts) {
    auto path = VORN_TRY(resolve_user_path(text));
    paths.push_back(std::move(path));
  }
  if (paths.empty()) return std::unexpected(message_error("Choose at least one audio file."));
  auto imports = VORN_TRY(imports_folder());

  auto gathered = VORN_TRY(review::gather_files(paths, imports));
  call.app->grants.allow_folder(gathered.folder);
  return answer({gathered.folder, std::nullopt, std::move(gathered.skipped), std::nullopt});
}

}  // namespace

void register_source_commands(Dispatcher& dispatcher) {
  dispatcher.add({"prepare_source", RunsOn::Task, prepare_source, {"path"}});
  dispatcher.add({"prepare_files", RunsOn::Task, prepare_files, {"paths"}});
}

}  // namespace vorn::app
