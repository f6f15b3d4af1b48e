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

// Makes "{name} QC sheet", or the first free numbered one up to 999, without making parents.
Result<std::filesystem::path> make_qc_folder(const std::filesystem::path& destination, const std::string& name) {
  std::filesystem::path tried;
  for (int i = 1; i <= kLastNumberedFolder; ++i) {
    auto folder_name = i == 1 ? fmt::format("{} QC sheet", name) : fmt::format("{} QC sheet {}", name, i);
    tried = destination / folder_name;
    os::write_point();
    std::error_code ec;
    if (std::filesystem::create_directory(tried, ec)) return tried;
    if (ec) return std::unexpected(io_error_errno(tried, ec.value()));
    // false without an error: something already stands there; try the next number.
  }
  return std::unexpected(io_error_errno(tried, EEXIST));
}

// Writes `bytes` as `folder/name` through a staged file renamed when whole, and lists the full path.
Result<void> write_listed_file(const std::filesystem::path& folder, const std::string& name, std::string_view bytes,
                               std::vector<std::filesystem::path>& written) {
  os::StagedFile staged(folder / name);
  if (auto wrote = os::write_whole_file(staged.path(), bytes); !wrote) {
    return std::unexpected(staged.named(wrote.error()));
  }
  VORN_TRY(staged.publish());
  written.push_back(staged.target());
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
  auto folder = VORN_TRY(make_qc_folder(destination, delivery_name(report.root)));
  std::vector<std::filesystem::path> written;
  VORN_TRY(write_listed_file(folder, "QC sheet.csv", qc_sheet_csv(report), written));

  std::set<std::string> subjects;  // byte-wise order, each once
  for (const auto& r : report.results) {
    if (r.outcome != Outcome::Pass && !r.spans.empty()) subjects.insert(r.subject);
  }
  if (subjects.empty()) return written;

  auto markers = folder / "Markers";
  VORN_TRY(os::make_folders(markers));
  // The same file name in two folders (or one name with two extensions) would share marker files; the later one
  // gets a number so that neither overwrites the other. Names differing only in case are one file on most disks.
  std::set<std::string> stems_used;
  for (const auto& subject : subjects) {
    auto base = marker_stem(subject);
    auto stem = base;
    for (int i = 2; !stems_used.insert(file_name_key(stem)).second; ++i) stem = fmt::format("{} ({})", base, i);
    VORN_TRY(write_listed_file(markers, stem + " (REAPER regions).csv", reaper_regions_csv(report, subject), written));
    VORN_TRY(
        write_listed_file(markers, stem + " (Audacity labels).txt", audacity_labels_txt(report, subject), written));
    VORN_TRY(write_listed_file(markers, stem + " (markers).csv", markers_csv(report, subject), written));
  }
  return written;
}

}  // namespace vorn::delivery
