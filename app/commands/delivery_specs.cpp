#include "app/commands/delivery_specs.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "app/clock.hpp"
#include "app/context.hpp"
#include "app/paths.hpp"
#include "app/shell/web_addresses.hpp"
#include "app/store/audit.hpp"
#include "core/receipts/spec_or_receipt.hpp"
#include "core/reports/dates.hpp"
#include "core/spec/example_specs.hpp"
#include "core/spec/given_specs.hpp"
#include "core/spec/loudness_presets.hpp"
#include "core/spec/spec_json.hpp"
#include "core/spec/spec_read.hpp"
#include "core/spec/spec_save.hpp"
#include "core/spec/spec_sharing.hpp"
#include "core/spec/spec_sharing_json.hpp"
#include "core/spec/spec_write.hpp"
#include "core/stems/spec_package.hpp"

namespace vorn::app {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kReceiptExtension = "vorncheck";
constexpr std::string_view kSpecExtension = "vornspec";
// The folder of the roaming data folder that keeps the latest copy of every spec someone gave the user.
constexpr std::string_view kSeenSpecsFolder = "Seen specs";

// One row of `delivery_presets`, keys in the order the page reads them.
struct PresetRow {
  std::string id;
  std::string name;
  std::string kind;  // "broadcast" or "streaming"
  double target_lufs = 0;
  double tolerance_lu = 0;
  double true_peak_max_dbtp = 0;
  std::string note;
};

inline auto json_form(json::For<PresetRow>) {
  using R = PresetRow;
  return json::record<R>("LoudnessPreset", json::field("id", &R::id), json::field("name", &R::name),
                         json::field("kind", &R::kind), json::field("targetLufs", &R::target_lufs),
                         json::field("toleranceLu", &R::tolerance_lu),
                         json::field("truePeakMaxDbtp", &R::true_peak_max_dbtp), json::field("note", &R::note));
}

bool is_receipt_path(const fs::path& path) { return extension_of(path.filename().native()) == kReceiptExtension; }

// The path with its file name ending in ".vornspec", exactly so: "Spec" and "Spec.json" become "Spec.vornspec", and
// so does "Spec.VORNSPEC".
fs::path with_spec_extension(const fs::path& path) {
  const std::string name = path.filename().native();
  if (extension_of(name) == kSpecExtension) return path;
  const auto dot = name.rfind('.');
  const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  return path.parent_path() / (stem + "." + std::string(kSpecExtension));
}

// What is new about a spec against the copy kept from earlier openings; nothing when there is no data folder or the
// copy can't be kept: the user is never told of the store.
delivery::GivenSpecNews remembered_news(const delivery::DeliverySpec& spec) {
  const auto roaming = roaming_data_dir();
  if (!roaming) return {};
  auto news = delivery::remember_given_spec(*roaming / kSeenSpecsFolder, spec);
  return news ? std::move(*news) : delivery::GivenSpecNews{};
}

BodyResult delivery_presets(Call&) {
  std::vector<PresetRow> rows;
  for (const auto& preset : delivery::loudness_presets()) {
    rows.push_back({.id = std::string(preset.id),
                    .name = std::string(preset.name),
                    .kind = preset.kind == delivery::PresetKind::Broadcast ? "broadcast" : "streaming",
                    .target_lufs = preset.target_lufs,
                    .tolerance_lu = preset.tolerance_lu,
                    .true_peak_max_dbtp = preset.true_peak_max_dbtp,
                    .note = std::string(preset.note)});
  }
  return json_result(rows);
}

BodyResult delivery_examples(Call&) { return json_result(delivery::example_specs()); }

BodyResult delivery_open_spec(Call& call) {
  auto text = VORN_TRY(arg<std::string>(call, "path"));
  auto path = VORN_TRY(resolve_user_path(text));
  auto spec = VORN_TRY(delivery::open_spec(path));
  return json_result(spec);
}

BodyResult delivery_save_spec(Call& call) {
  auto text = VORN_TRY(arg<std::string>(call, "path"));
  auto spec = VORN_TRY(arg<delivery::DeliverySpec>(call, "spec"));
  auto original = VORN_TRY(arg<std::optional<delivery::DeliverySpec>>(call, "original"));
  auto offset_mins = VORN_TRY(arg<std::optional<std::int32_t>>(call, "offsetMins"));
  VORN_TRY(reports::check_offset_mins(offset_mins.value_or(0)));
  auto target = VORN_TRY(resolve_save_path(text));
  target = with_spec_extension(target);
  VORN_TRY(refuse_read_only_target(target, "Couldn't save the spec: "));

  const std::string date = reports::local_date_text(now_unix_secs(), offset_mins.value_or(0));
  auto stored = delivery::prepare_spec_for_save(original ? &*original : nullptr, std::move(spec), date);
  VORN_TRY(delivery::save_spec(target, stored));
  // As the file holds it, so the page keeps what it would read back.
  stored.vornspec = delivery::spec_format_number(stored);
  call.app->grants.allow_file(target);
  return json_result(stored);
}

BodyResult given_spec_open(Call& call) {
  auto text = VORN_TRY(arg<std::string>(call, "path"));
  auto path = VORN_TRY(resolve_user_path(text));
  auto spec = VORN_TRY(delivery::open_spec_or_receipt(path));
  auto given = delivery::given_spec_cautions(std::move(spec));
  // A receipt's spec is the sender's copy as it was checked, not one given to the user: it isn't kept.
  if (!is_receipt_path(path)) given.news = remembered_news(given.spec);
  return json_result(given);
}

BodyResult spec_share_note(Call& call) {
  auto spec = VORN_TRY(arg<delivery::DeliverySpec>(call, "spec"));
  return json_result(delivery::share_note_text(spec));
}

BodyResult spec_share_package(Call& call) {
  auto spec = VORN_TRY(arg<delivery::DeliverySpec>(call, "spec"));
  auto text = VORN_TRY(arg<std::string>(call, "folder"));
  auto folder = VORN_TRY(resolve_user_path(text));
  auto package = VORN_TRY(stems::write_spec_package(spec, folder, kDownloadPage));

  append_audit_record(AuditAction::Other, folder,
                      fmt::format("Made a Share this spec package for {} (revision {})", spec.name, spec.revision),
                      package.files.size() + (package.zip ? 1 : 0), package.folder);
  // The program made them, so the page may open them next.
  call.app->grants.allow_folder(package.folder);
  if (package.zip) call.app->grants.allow_file(*package.zip);
  return json_result(package);
}

}  // namespace

std::string_view extension_of(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

void register_delivery_spec_commands(Dispatcher& dispatcher) {
  dispatcher.add({"delivery_presets", RunsOn::MainThread, delivery_presets, NoArgs{}});
  dispatcher.add({"delivery_examples", RunsOn::MainThread, delivery_examples, NoArgs{}});
  dispatcher.add({"delivery_open_spec", RunsOn::Task, delivery_open_spec, {"path"}});
  dispatcher.add({"delivery_save_spec",
                  RunsOn::TaskInOrder,
                  delivery_save_spec,
                  {"path", "spec", optional_arg("original"), optional_arg("offsetMins")}});
  dispatcher.add({"given_spec_open", RunsOn::TaskInOrder, given_spec_open, {"path"}});
  dispatcher.add({"spec_share_note", RunsOn::MainThread, spec_share_note, {"spec"}});
  dispatcher.add({"spec_share_package", RunsOn::TaskInOrder, spec_share_package, {"spec", "folder"}});
}

}  // namespace vorn::app
