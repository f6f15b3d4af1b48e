#include "core/documents/qc_markers.hpp"

#include <algorithm>
#include <cerrno>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "core/base/error.hpp"
#include "core/base/file_names.hpp"
#include "core/base/text.hpp"
#include "core/base/text_forms.hpp"
#include "core/os/disk.hpp"
#include "core/os/partial_files.hpp"
#include "core/os/whole_file.hpp"
#include "core/spec/rule_id.hpp"
#include "core/verdict/words.hpp"

namespace vorn::delivery {

namespace {

constexpr std::string_view kUnsafeNameChars = "/\\:*?\"<>|";
constexpr int kLastNumberedFolder = 999;

// Room a name keeps for what follows it ("… QC sheet 999", " (2) (REAPER regions).csv") and a staging name within
// the 255 bytes a file name may take.
constexpr std::size_t kMaxNameBytes = 200;

std::string safe_name(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (kUnsafeNameChars.find(c) != std::string_view::npos) c = '_';
  }
  return name_within_bytes(out, kMaxNameBytes);
}

std::string_view span_word(SpanKind kind) { return span_kind_word(kind); }

// Spreadsheet-safe cells joined by commas, the line ended by a line feed.
void append_line(std::string& out, std::initializer_list<std::string_view> cells) {
  bool first = true;
  for (auto cell : cells) {
    if (!first) out += ',';
    first = false;
    out += csv_text_cell(cell);
  }
  out += '\n';
}

std::string seconds3(double secs) { return fmt::format("{:.3f}", secs); }

// The name of the QC folder: the delivery folder's own name, or "Delivery" for a root without one.
std::string delivery_name(const std::filesystem::path& root) {
  auto last = root.filename();
  if (last.empty()) last = root.parent_path().filename();  // a root given with a trailing slash
  if (last.empty()) return "Delivery";
  return safe_name(path_text(last));
}

// The first free "{name} QC sheet", or numbered one up to 999, in `destination`. Anything standing at a name takes
// it, a link whose target is gone included: the finished folder is renamed onto the name and never over anything.
Result<std::filesystem::path> free_qc_folder(const std::filesystem::path& destination, const std::string& name) {
  std::filesystem::path tried;
  for (int i = 1; i <= kLastNumberedFolder; ++i) {
    auto folder_name = i == 1 ? fmt::format("{} QC sheet", name) : fmt::format("{} QC sheet {}", name, i);
    tried = destination / folder_name;
    std::error_code ec;
    const auto type = std::filesystem::symlink_status(tried, ec).type();
    if (type == std::filesystem::file_type::not_found) return tried;
    if (ec) return std::unexpected(io_error_errno(tried, ec.value()));
  }
  return std::unexpected(io_error_errno(tried, EEXIST));
}

// Writes `bytes` as `relative` inside the staging folder and lists `relative`; an error names the file where the
// user will look for it, inside `folder`.
Result<void> write_listed_file(const std::filesystem::path& staging, const std::filesystem::path& folder,
                               const std::filesystem::path& relative, std::string_view bytes,
                               std::vector<std::filesystem::path>& written) {
  if (auto wrote = os::write_whole_file(staging / relative, bytes); !wrote) {
    return std::unexpected(error_named_at(std::move(wrote.error()), folder / relative));
  }
  written.push_back(relative);
  return {};
}

// The markers of `subject`: the spans of its results that didn't pass, in report order, then stably sorted by start.
std::vector<Marker> file_markers(const DeliveryReport& report, std::string_view subject) {
  std::vector<Marker> markers;
  for (const auto& result : report.results) {
    if (result.subject != subject || result.outcome == Outcome::Pass) continue;
    for (const auto& span : result.spans) markers.push_back({&result, &span});
  }
  std::ranges::stable_sort(markers, [](const Marker& a, const Marker& b) {
    return std::strong_order(a.span->start_secs, b.span->start_secs) < 0;
  });
  return markers;
}

// Writes the sheet and the marker files into `staging`, the folder's hidden stand-in, and answers their paths
// relative to it, in order; errors name the files inside `folder`, the name the staging folder will take.
Result<std::vector<std::filesystem::path>> write_qc_files(const DeliveryReport& report,
                                                          const std::filesystem::path& staging,
                                                          const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> written;
  VORN_TRY(write_listed_file(staging, folder, "QC sheet.csv", qc_sheet_csv(report), written));

  std::set<std::string> subjects;  // byte-wise order, each once
  for (const auto& r : report.results) {
    if (r.outcome != Outcome::Pass && !r.spans.empty()) subjects.insert(r.subject);
  }
  if (subjects.empty()) return written;

  const std::filesystem::path markers = "Markers";
  if (auto made = os::make_folders(staging / markers); !made) {
    return std::unexpected(error_named_at(std::move(made.error()), folder / markers));
  }
  // The same file name in two folders (or one name with two extensions) would share marker files; the later one
  // gets a number so that neither overwrites the other. Names differing only in case are one file on most disks.
  std::set<std::string> stems_used;
  for (const auto& subject : subjects) {
    auto base = marker_stem(subject);
    auto stem = base;
    for (int i = 2; !stems_used.insert(file_name_key(stem)).second; ++i) stem = fmt::format("{} ({})", base, i);
    VORN_TRY(write_listed_file(staging, folder, markers / (stem + " (REAPER regions).csv"),
                               reaper_regions_csv(report, subject), written));
    VORN_TRY(write_listed_file(staging, folder, markers / (stem + " (Audacity labels).txt"),
                               audacity_labels_txt(report, subject), written));
    VORN_TRY(
        write_listed_file(staging, folder, markers / (stem + " (markers).csv"), markers_csv(report, subject), written));
  }
  // The folder's list of names is forced to the disk too, as each file's bytes were, so the rename that publishes
  // it can't expose missing files after a power cut.
  if (auto synced = os::sync_file(staging / markers); !synced) {
    return std::unexpected(error_named_at(std::move(synced.error()), folder / markers));
  }
  return written;
}

}  // namespace

std::string qc_sheet_csv(const DeliveryReport& report) {
  std::string out = "File or track,Start,End,Rule,Result,Severity,Worst,What,How to fix\n";
  for (const auto& r : report.results) {
    if (r.outcome == Outcome::Pass) continue;
    auto rule = display_name(r.rule);
    auto outcome = outcome_word(r.outcome);
    auto severity = display_name(r.severity);
    if (r.spans.empty()) {
      append_line(out, {r.subject, "", "", rule, outcome, severity, r.found, r.evidence, r.fix});
      continue;
    }
    for (const auto& span : r.spans) {
      append_line(out, {r.subject, clock_text(span.start_secs), clock_text(span.end_secs), rule, outcome, severity,
                        span.worst, span_word(span.kind), r.fix});
    }
  }
  return out;
}

std::string reaper_regions_csv(const DeliveryReport& report, std::string_view subject) {
  std::string out = "#,Name,Start,End,Length\n";
  int number = 0;
  for (const auto& m : file_markers(report, subject)) {
    double length = m.span->end_secs - m.span->start_secs;
    if (!(length > 0)) length = 0;
    out += fmt::format("R{},{},{},{},{}\n", ++number, csv_text_cell(marker_name(m.result->rule, *m.span)),
                       seconds3(m.span->start_secs), seconds3(m.span->end_secs), seconds3(length));
  }
  return out;
}

std::string audacity_labels_txt(const DeliveryReport& report, std::string_view subject) {
  std::string out;
  for (const auto& m : file_markers(report, subject)) {
    auto label = marker_name(m.result->rule, *m.span);
    std::ranges::replace(label, '\t', ' ');
    std::ranges::replace(label, '\n', ' ');
    out += fmt::format("{:.6f}\t{:.6f}\t{}\n", m.span->start_secs, m.span->end_secs, label);
  }
  return out;
}

std::string markers_csv(const DeliveryReport& report, std::string_view subject) {
  std::string out = "Name,Start (s),End (s),Start,End\n";
  for (const auto& m : file_markers(report, subject)) {
    out += fmt::format("{},{},{},{},{}\n", csv_text_cell(marker_name(m.result->rule, *m.span)),
                       seconds3(m.span->start_secs), seconds3(m.span->end_secs), clock_text(m.span->start_secs),
                       clock_text(m.span->end_secs));
  }
  return out;
}

std::string marker_stem(std::string_view subject) {
  auto cut = subject.find_last_of("/\\");
  auto name = cut == std::string_view::npos ? subject : subject.substr(cut + 1);
  auto dot = name.rfind('.');
  if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
  return safe_name(name);
}

Result<std::vector<std::filesystem::path>> write_qc_markers(const DeliveryReport& report,
                                                            const std::filesystem::path& destination) {
  const std::string name = delivery_name(report.root);
  auto folder = VORN_TRY(free_qc_folder(destination, name));
  // The folder is built under a hidden name of this call's own and takes the free name only once every file is in
  // it: a write cut short (a full drive) leaves no half-filled folder for a retry to number past, and what a killed
  // run left is swept as any partial.
  const std::filesystem::path staging = os::own_partial_path_for(destination, path_text(folder.filename()));
  os::write_point();
  // Told under the name the user will look for; the parents are not made, as a destination gone is an error.
  if (std::error_code ec; !std::filesystem::create_directory(staging, ec)) {
    return std::unexpected(io_error_errno(folder, ec ? ec.value() : EEXIST));
  }
  const auto fail = [&staging](CoreError error) -> Result<std::vector<std::filesystem::path>> {
    std::error_code ignored;
    std::filesystem::remove_all(staging, ignored);
    return std::unexpected(std::move(error));
  };

  auto written = write_qc_files(report, staging, folder);
  if (!written) return fail(std::move(written.error()));
  if (auto synced = os::sync_file(staging); !synced) return fail(error_named_at(std::move(synced.error()), folder));
  // A folder that took the name meanwhile (a second window writing the same sheet) is never written into: the
  // sheet takes the next free name instead.
  for (int attempt = 1;; ++attempt) {
    auto renamed = os::rename_no_replace(staging, folder);
    if (renamed) break;
    const auto* io = renamed.error().as<error::Io>();
    if (io == nullptr || io->io.kind != IoKind::AlreadyExists || attempt == kLastNumberedFolder) {
      return fail(std::move(renamed.error()));
    }
    auto next = free_qc_folder(destination, name);
    if (!next) return fail(std::move(next.error()));
    folder = std::move(*next);
  }
  ignore_failure(os::sync_file(destination), "a folder that can't be flushed only loses the rename's durability");
  for (auto& path : *written) path = folder / path;
  return std::move(*written);
}

}  // namespace vorn::delivery
