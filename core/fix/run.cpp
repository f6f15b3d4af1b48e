#include "core/fix/run.hpp"

#include <cerrno>
#include <iterator>
#include <utility>

#include <fmt/format.h>

#include "core/base/text.hpp"
#include "core/fix/recheck.hpp"
#include "core/fix/report_paths.hpp"
#include "core/os/disk.hpp"
#include "core/os/partial_files.hpp"
#include "core/os/process.hpp"
#include "core/receipts/receipt_compare.hpp"

namespace vorn::fix {

namespace {

namespace fs = std::filesystem;

// A clash with a folder that appeared under the final name is met by the next free name, this many times.
constexpr int kRenameAttempts = 3;

CoreError unsafe_path(std::string_view path) { return internal_error(fmt::format("unsafe path {}", path)); }

bool lies_inside(const fs::path& path, const fs::path& folder) {
  if (!path.is_absolute() || !folder.is_absolute()) return false;
  const fs::path inner = path.lexically_normal();
  const fs::path outer = folder.lexically_normal();
  // A trailing separator leaves an empty last component; it names the same folder.
  auto outer_end = outer.end();
  if (outer_end != outer.begin() && std::prev(outer_end)->empty()) --outer_end;
  auto in = inner.begin();
  for (auto out = outer.begin(); out != outer_end; ++out, ++in) {
    if (in == inner.end() || *in != *out) return false;
  }
  return in != inner.end() && !in->empty();
}

bool nothing_at(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() == fs::file_type::not_found;
}

// The partial folder goes when the road ends without its rename, however it ends.
class PartialFolder {
 public:
  explicit PartialFolder(fs::path path) : path_(std::move(path)) {}
  PartialFolder(const PartialFolder&) = delete;
  PartialFolder& operator=(const PartialFolder&) = delete;
  ~PartialFolder() {
    if (placed_) return;
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  void placed() { placed_ = true; }

 private:
  fs::path path_;
  bool placed_ = false;
};

// Gives the finished copy its visible name in one rename that never replaces anything; a folder that took the
// name meanwhile sends the copy to the next free one, and the receipt inside is saved again for that name, so that
// it never names another folder.
Result<fs::path> place_copy(RecheckInputs inputs, FixRunResult& result, delivery::SavedReceipt receipt,
                            const FixPlan& plan, const fs::path& destination, const std::atomic<bool>& cancel) {
  const auto renamed_for = [&](const fs::path& folder) -> Result<void> {
    inputs.final_name = folder;
    result.report.root = folder;
    receipt = VORN_TRY(save_fixed_receipt(inputs, result.report, plan, cancel, receipt));
    return {};
  };
  return os::rename_to_free_name(inputs.folder, inputs.final_name, destination, plan.folder_name, renamed_for,
                                 kRenameAttempts);
}

}  // namespace

std::optional<std::string> first_unsafe_path(const FixPlan& plan,
                                             const std::optional<std::filesystem::path>& rendered_folder) {
  if (auto unsafe = first_unsafe_plan_path(plan)) return unsafe;
  for (const auto& file : plan.files) {
    const auto* rendered = std::get_if<source::Rendered>(&file.source);
    if (rendered == nullptr) continue;
    if (!rendered_folder || !lies_inside(rendered->path, *rendered_folder)) return path_text(rendered->path);
  }
  return std::nullopt;
}

Result<FixRunResult> make_fixed_copy(const FixedCopyRequest& request, const FixEventSink& events,
                                     const std::atomic<bool>& cancel) {
  const FixPlan& plan = request.plan;
  if (auto unsafe = first_unsafe_path(plan, request.rendered_folder)) return std::unexpected(unsafe_path(*unsafe));
  const fs::path destination = plan.out_dir.parent_path();
  if (!plan.out_dir.is_absolute() || destination.empty() || !plan.out_dir.has_filename() ||
      destination == plan.out_dir) {
    return std::unexpected(message_error("Choose where the fixed copy goes."));
  }
  // The copy's own name must be one name in the destination, or the rename could put it anywhere.
  if (!is_plain_relative_path(plan.folder_name) || plan.folder_name.find('/') != std::string::npos) {
    return std::unexpected(unsafe_path(plan.folder_name));
  }
  std::error_code ec;
  if (fs::status(destination, ec).type() != fs::file_type::directory) {
    return std::unexpected(not_a_folder(destination));
  }

  const auto volume = request.free_space ? request.free_space(destination) : os::volume_facts_at(destination);
  const auto free = VORN_TRY(os::writable_space(volume, destination));
  const auto needed = VORN_TRY(estimated_copy_bytes(plan));
  if (free && *free < needed) {
    return std::unexpected(message_error(
        fmt::format("There isn't room for the fixed copy: it needs about {} and the destination has {} free.",
                    delivery::size_text(needed), delivery::size_text(*free))));
  }

  PartialFolder partial(os::partial_path_for(destination, plan.folder_name));
  if (!nothing_at(partial.path())) fs::remove_all(partial.path(), ec);
  if (auto made = os::make_folders(partial.path() / ".vorn"); !made) {
    const auto* io = made.error().as<error::Io>();
    return std::unexpected(io != nullptr ? io_error(partial.path(), io->io) : made.error());
  }

  VORN_TRY(apply_fix_plan(plan, events, plan.files.size() + plan.extras.size(), partial.path(), cancel));

  // The copy is checked, stamped and given its receipt while still hidden; they name the folder it will become.
  const fs::path planned_final =
      nothing_at(plan.out_dir) ? plan.out_dir : os::unique_path(destination, plan.folder_name).second;
  const RecheckInputs inputs{.folder = partial.path(),
                             .final_name = planned_final,
                             .version_text = request.version_text,
                             .checked_text = request.checked_text};
  delivery::SavedReceipt receipt;
  auto result = VORN_TRY(recheck_fixed_copy(inputs, plan, events, request.spec, cancel, &receipt));
  if (cancel.load()) return std::unexpected(cancelled());

  const auto placed = VORN_TRY(place_copy(inputs, result, std::move(receipt), plan, destination, cancel));
  partial.placed();
  // Past the rename nothing may fail: the copy is whole under its name.
  ignore_failure(os::sync_file(destination), "a folder that can't be flushed only loses the rename's durability");
  os::hide_path(placed / ".vorn");
  result.out_dir = placed;
  result.report.root = placed;
  if (result.receipt) result.receipt = placed / result.receipt->filename();
  return result;
}

Result<FixRunResult> run_make_it_pass(const FixRunRequest& request, const FixEventSink& events,
                                      const std::atomic<bool>& cancel) {
  if (auto unsafe = first_unsafe_path(request.page_plan, request.rendered_folder)) {
    return std::unexpected(unsafe_path(*unsafe));
  }
  // The report is the page's too: what it names is held to the delivery on disk before anything is read.
  VORN_TRY(check_report_paths(request.report));
  const auto fresh = VORN_TRY(plan_fixes(request.report, request.options, request.cutdowns));
  // A stop while the cutdowns were being made changes the plan; it is the stop the user is told of.
  if (cancel.load()) return std::unexpected(cancelled());
  if (!plans_match(request.page_plan, fresh)) {
    return std::unexpected(message_error("The delivery changed since the preview: preview again, then make it pass."));
  }
  if (fresh.steps.empty()) {
    return std::unexpected(
        message_error("There's nothing Vorn can fix here: everything left is on the \"you need to fix this\" list."));
  }
  return make_fixed_copy(FixedCopyRequest{.plan = fresh,
                                          .spec = request.report.spec,
                                          .rendered_folder = request.rendered_folder,
                                          .version_text = request.version_text,
                                          .checked_text = request.checked_text,
                                          .free_space = request.free_space},
                         events, cancel);
}

}  // namespace vorn::fix
