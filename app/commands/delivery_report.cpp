/*
 * A report sent by the page is turned into CSV text or into a finished document on disk. For a
 * document, the target and its kind are settled first, then the whole text is built in memory, and
 * only then is the file replaced, so a refusal costs no rendering and touches nothing. The page
 * gains access to the file only after the write has succeeded.
 */
#include "app/commands/delivery_report.hpp"

#include <string>

#include "app/clock.hpp"
#include "app/commands/delivery_specs.hpp"
#include "app/context.hpp"
#include "app/paths.hpp"
#include "core/base/file_names.hpp"
#include "core/base/text.hpp"
#include "core/batch/delivery_folders.hpp"
#include "core/documents/report_csv.hpp"
#include "core/documents/report_html.hpp"
#include "core/documents/report_pdf.hpp"
#include "core/reports/branding_json.hpp"
#include "core/reports/dates.hpp"
#include "core/verdict/report_json.hpp"

namespace vorn::app {

namespace {

constexpr std::string_view kNotAReportKind = "Reports are saved as HTML or PDF.";
constexpr std::string_view kSaveFailed = "Couldn't save the report: ";

enum class DocumentKind { Pdf, Html };

// The extension is compared in lower case, so "Mix.PDF" gives Pdf and "Mix.Htm" gives Html. An
// empty result is turned into a refusal by the caller.
std::optional<DocumentKind> document_kind(const std::filesystem::path& path) {
  const std::string extension = lower_file_extension(path.filename().native());
  if (extension == "pdf") return DocumentKind::Pdf;
  if (extension == "html" || extension == "htm") return DocumentKind::Html;
  return std::nullopt;
}

// Both branches begin with the same lead as the read-only refusal, so the user sees one form of
// message; only an I/O error gets the friendlier reason.
CoreError save_failed(const CoreError& error) {
  if (const auto* io = error.as<error::Io>())
    return message_error(std::string(kSaveFailed) + friendly_io_error(io->io));
  return message_error(std::string(kSaveFailed) + core_error_message(error));
}

BodyResult delivery_report_csv(Call& call) {
  auto report = VORN_TRY(arg<delivery::DeliveryReport>(call, "report"));
  return json_result(delivery::report_csv(report));
}

BodyResult delivery_export_document(Call& call) {
  auto report = VORN_TRY(arg<delivery::DeliveryReport>(call, "report"));
  auto path = VORN_TRY(arg<std::string>(call, "path"));
  auto branding = VORN_TRY(arg<std::optional<reports::Branding>>(call, "branding"));
  auto offset_mins = VORN_TRY(arg<std::int32_t>(call, "offsetMins"));
  // The offset is required here, unlike in `receipt_save`, and is checked before the export
  // starts.
  VORN_TRY(reports::check_offset_mins(offset_mins));
  VORN_TRY(export_report_document(report, path, branding, offset_mins));
  // The program wrote it, so the page may open it next.
  if (auto written = resolve_user_path(path)) call.app->grants.allow_file(*written);
  return null_result();
}

}  // namespace

Result<void> export_report_document(const delivery::DeliveryReport& report, std::string_view path,
                                    const std::optional<reports::Branding>& branding, std::int32_t offset_mins) {
  const std::filesystem::path target = VORN_TRY(resolve_save_path(path));
  // Without branding the renderers get a default-made `Branding`, so they needn't handle its
  // absence.
  const reports::Branding chosen = branding.value_or(reports::Branding{});
  // Decided before the read-only check: "report.txt" is refused for its kind even when that file
  // is also read-only.
  const auto kind = document_kind(target);
  if (!kind) return std::unexpected(message_error(std::string(kNotAReportKind)));
  VORN_TRY(refuse_read_only_target(target, kSaveFailed));

  const std::string checked = reports::long_date_time_text(now_unix_secs(), offset_mins);
  const std::string document = *kind == DocumentKind::Pdf ? delivery::delivery_report_pdf(report, chosen, checked)
                                                          : delivery::delivery_report_html(report, chosen, checked);
  // The write's error is wrapped rather than passed on as it is, so the message says that saving
  // the report failed as well as why.
  if (auto written = delivery::write_atomically(target, document); !written) {
    return std::unexpected(save_failed(written.error()));
  }
  return {};
}

void register_delivery_report_commands(Dispatcher& dispatcher) {
  // Only builds text from the report, with no path to resolve and no file to stage, so it needs no
  // place in the export order.
  dispatcher.add({"delivery_report_csv", RunsOn::MainThread, delivery_report_csv, {"report"}});
  // In call order: two exports to one place must not share the file each stages beside it.
  dispatcher.add({"delivery_export_document",
                  RunsOn::TaskInOrder,
                  delivery_export_document,
                  {"report", "path", optional_arg("branding"), "offsetMins"}});
}

}  // namespace vorn::app
