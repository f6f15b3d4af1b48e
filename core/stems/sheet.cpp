/*
 * Builds a delivery's information sheet as plain text and as a PDF. content_of first turns the
 * plan, the common length and the run's tests, sums and notes into one SheetContent of finished
 * strings; info_sheet_text and info_sheet_pdf then each lay that content out, so a fact changed
 * there changes in both. A section with no lines is dropped, heading included, in both forms.
 * Nothing here keeps state or touches the disk: each writer returns its whole document as a
 * string.
 */
#include "core/stems/sheet.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fmt/format.h>
#include <utility>

#include "core/base/text.hpp"
#include "core/lexicon/style.hpp"
#include "core/lexicon/tempo_key.hpp"
#include "core/reports/pdf_layout.hpp"
#include "core/review/stem_set.hpp"
#include "core/session/report.hpp"

namespace vorn::stems {

namespace {

// Recipients are often on Windows, where a plain-text editor may still show "\n" alone as one long line.
constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kNotFound = "Not found";
constexpr std::size_t kLabelWidth = 16;      // the longest label, "Delivery spec:", and two spaces
constexpr std::size_t kMostFileColumn = 44;  // longer file names push their text along instead of the whole table

// "3:05": whole minutes and seconds, as a length is read.
std::string minutes_seconds(double seconds) {
  // Rounding comes before the split into minutes and seconds, so 59.7 gives 60 and reads "1:00",
  // not "0:60". Negative lengths count as zero, and hours aren't split off: 3600 seconds reads
  // "60:00".
  const auto whole = static_cast<std::int64_t>(std::llround(std::max(seconds, 0.0)));
  return fmt::format("{}:{:02}", whole / 60, whole % 60);
}

// "0:04.50": to the hundredth, as a start is read.
std::string minutes_seconds_hundredths(double seconds) {
  // One whole number of hundredths feeds all three fields, so a carry reaches the minutes: 59.996
  // becomes 6000 and reads "1:00.00". For 90.5 seconds, 9050 gives 1 minute, 90 % 60 = 30 seconds
  // and 50 hundredths.
  const auto hundredths = static_cast<std::int64_t>(std::llround(std::max(seconds, 0.0) * 100));
  return fmt::format("{}:{:02}.{:02}", hundredths / 6000, hundredths / 100 % 60, hundredths % 100);
}

// A missing or empty source leaves the value bare, so the sheet never shows an empty pair of
// brackets.
std::string with_source(std::string value, const std::optional<std::string>& source) {
  if (source && !source->empty()) value += fmt::format(" ({})", *source);
  return value;
}

// The order of the tests matters: with no alternates the answer is "Grouped stems" even when the
// grouped list is empty too.
std::string delivery_words(const StemsPlan& plan) {
  if (plan.mode == StemsMode::AllChannels) return "Every track as its own file";
  if (plan.alternates.empty()) return "Grouped stems";
  if (plan.grouped.empty()) return "Alternate mixes";
  return "Grouped stems and alternate mixes";
}

// Joins whatever is known, as in "1:30.50 long, starts at 01:00:00:00". A picture with no length
// and only blank texts gives nullopt, like no picture at all, and content_of then leaves the fact
// out.
std::optional<std::string> picture_words(const std::optional<PictureInfo>& picture) {
  if (!picture) return std::nullopt;
  std::vector<std::string> parts;
  if (picture->length_secs) parts.push_back(fmt::format("{} long", minutes_seconds_hundredths(*picture->length_secs)));
  if (const auto start = lexicon::trim_white_space(picture->start_timecode); !start.empty()) {
    parts.push_back(fmt::format("starts at {}", start));
  }
  if (const auto rate = lexicon::trim_white_space(picture->frame_rate); !rate.empty()) {
    parts.push_back(fmt::format("frame rate {}", rate));
  }
  if (parts.empty()) return std::nullopt;
  return fmt::format("{}", fmt::join(parts, ", "));
}

// A peak that isn't finite, such as the minus infinity of digital silence, is written as "silent"
// instead of being passed on as a number. Any remark on the sum follows the peak, which then moves
// into brackets.
std::string sum_line(const StemSum& sum) {
  const std::string peak =
      std::isfinite(sum.peak_dbfs) ? fmt::format("peak {} dBFS", dbfs_tenths(sum.peak_dbfs)) : std::string("silent");
  if (sum.said.empty()) return fmt::format("{}: {}", sum.file, peak);
  return fmt::format("{} ({}): {}", sum.file, peak, sum.said);
}

// Everything both forms show, worked out once.
struct SheetContent {
  // Heading of both forms. content_of fills in "Stems" when the project name comes out empty, so
  // the heading and the PDF's document title have text.
  std::string title;
  std::string summary;
  // Label and value pairs, shown in the order they are added; the labels carry no colon, as each
  // writer puts in its own.
  std::vector<std::pair<std::string, std::string>> facts;
  std::vector<InfoSheetRow> rows;
  // This list and the ones below hold finished lines without bullets or line ends. An empty list
  // is how content_of tells both writers to leave the section out.
  std::vector<std::string> null_tests;
  std::vector<std::string> clip_check;
  std::vector<std::string> notes;
  std::vector<std::string> from_sender;
  std::vector<std::string> details;
};

// The words for each field of the track details, in the order the sheet lists them.
constexpr std::pair<std::string_view, std::string_view> kDetailLabels[] = {
    {"title", "Title"},
    {"artist", "Artist"},
    {"album", "Album"},
    {"composers", "Composers"},
    {"publishers", "Publishers"},
    {"isrc", "ISRC"},
    {"iswc", "ISWC"},
    {"pro", "PRO"},
    {"catalogueNumber", "Catalogue number"},
    {"description", "Description"},
    {"bpm", "BPM"},
    {"key", "Key"},
    {"genre", "Genre"},
    {"mood", "Mood"},
    {"instrumentation", "Instrumentation"},
    {"versionType", "Version"},
    {"explicit", "Explicit"},
    {"vocals", "Vocals"},
    {"tempoFeel", "Tempo feel"},
    {"keywords", "Keywords"},
};

// The track details the user confirmed, one "Label: value" line each; empty values are left out.
std::vector<std::string> detail_lines(const std::optional<nlohmann::json>& tags) {
  // The order comes from kDetailLabels, not from the JSON object, and a key that isn't in that
  // table is never shown.
  std::vector<std::string> lines;
  if (!tags || !tags->is_object()) return lines;
  for (const auto& [key, label] : kDetailLabels) {
    const auto found = tags->find(std::string(key));
    // Only strings are printed: a number such as 120 under "bpm" is passed over like a missing
    // key. The type check also has to come before get<std::string>(), which throws on any other
    // type.
    if (found == tags->end() || !found->is_string()) continue;
    const std::string value = lexicon::trim_white_space(found->get<std::string>());
    if (!value.empty()) lines.push_back(fmt::format("{}: {}", label, value));
  }
  return lines;
}

SheetContent content_of(const StemsPlan& plan, double length_secs, std::span<const StemNullTest> null_tests,
                        std::span<const StemSum> sums, std::span<const std::string> notes) {
  SheetContent c;
  c.title = session::report_project_name(plan.folder_name);
  if (c.title.empty()) c.title = "Stems";
  c.summary = fmt::format("Every file starts at bar 1 and lasts {}.", minutes_seconds(length_secs));

  c.facts.emplace_back("Folder", plan.folder_name);
  c.facts.emplace_back("Delivery", delivery_words(plan));
  c.facts.emplace_back(
      "Audio", fmt::format("{}, {} WAV", review::rate_text(plan.sample_rate), audio::sample_format_words(plan.format)));
  // Rounded to a tenth and printed without trailing zeros: 127.96 becomes 1280 / 10 and reads "128
  // BPM", 93.52 reads "93.5 BPM". Tempo and key keep their line when unknown, with "Not found" as
  // the value, while genre, mood, picture and spec are left out.
  c.facts.emplace_back("Tempo", plan.tempo ? with_source(fmt::format("{} BPM", std::round(*plan.tempo * 10.0f) / 10.0f),
                                                         plan.tempo_source)
                                           : std::string(kNotFound));
  c.facts.emplace_back(
      "Key", plan.key ? with_source(fmt::format("{} {}", plan.key->tonic, lexicon::key_mode_name(plan.key->mode)),
                                    plan.key_source)
                      : std::string(kNotFound));
  if (plan.genre) c.facts.emplace_back("Genre", *plan.genre);
  if (plan.mood) c.facts.emplace_back("Mood", *plan.mood);
  c.facts.emplace_back("Length", minutes_seconds(length_secs));
  if (auto picture = picture_words(plan.picture)) c.facts.emplace_back("Picture", std::move(*picture));
  if (plan.spec_file) c.facts.emplace_back("Delivery spec", *plan.spec_file);

  c.rows = info_sheet_rows(plan);
  for (const auto& test : null_tests) c.null_tests.push_back(fmt::format("{}: {}", test.what, test.said));
  for (const auto& sum : sums) c.clip_check.push_back(sum_line(sum));
  // none_of is true for an empty range, so without the first test a delivery with no sums would
  // get a clip check section that claims a result.
  if (!sums.empty() && std::none_of(sums.begin(), sums.end(), [](const StemSum& s) { return s.over_samples > 0; })) {
    c.clip_check.emplace_back("No sum goes over full scale.");
  }
  c.details = detail_lines(plan.tags);
  // The user's notes keep their own lines, each written with the sheet's line ends; blank lines would read as
  // the end of the section, so they go.
  std::string_view rest = plan.sender_notes;
  // `rest` is a view into the plan's own string and shrinks by one line each round. On the last
  // line `cut` is npos: substr then takes everything left, and `rest` is emptied to end the loop.
  while (!rest.empty()) {
    const std::size_t cut = rest.find('\n');
    std::string line = lexicon::trim_white_space(rest.substr(0, cut));
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    if (!line.empty()) c.from_sender.push_back(std::move(line));
  }
  c.notes.assign(notes.begin(), notes.end());
  return c;
}

// Spaces that bring `text` up to `width` characters as a plain-text editor counts them.
std::string padding(std::string_view text, std::size_t width) {
  // Counts code points, not bytes, so accented letters don't pull the column to the left. Text
  // already at or past the width gets no spaces; the comparison keeps the unsigned subtraction
  // from wrapping.
  const std::size_t used = code_point_count(text);
  return std::string(used < width ? width - used : 0, ' ');
}

// The leading line end makes the blank line between sections, since whatever was written before
// ends its own line. The underline is as long as the heading's byte count, which matches its width
// only for ASCII headings like the ones passed here.
void text_section(std::string& out, std::string_view heading, const std::vector<std::string>& lines,
                  std::string_view bullet = {}) {
  if (lines.empty()) return;
  out += fmt::format("{}{}{}{}", kLineEnd, heading, kLineEnd, std::string(heading.size(), '-'));
  out += kLineEnd;
  for (const auto& line : lines) out += fmt::format("{}{}{}", bullet, line, kLineEnd);
}

}  // namespace

InfoSheetRow stem_contents_row(const StemMix& mix) {
  return {mix.file, fmt::format("{}: {}", mix.name, fmt::join(mix.tracks, ", "))};
}

std::vector<InfoSheetRow> info_sheet_rows(const StemsPlan& plan) {
  std::vector<InfoSheetRow> rows;
  // Channel deliveries return early, so alternates, grouped stems and references are listed in
  // grouped mode only.
  if (plan.mode == StemsMode::AllChannels) {
    for (const auto& track : plan.stems) {
      std::string text = track.name;
      // A lead of 4.5 seconds gives "Kick, starts at 0:04.50"; a track with no lead shows its name
      // alone.
      if (track.lead_secs > 0) text += fmt::format(", starts at {}", minutes_seconds_hundredths(track.lead_secs));
      rows.push_back({track.file, std::move(text)});
    }
    return rows;
  }
  for (const auto& mix : plan.alternates) rows.push_back(stem_contents_row(mix));
  for (const auto& mix : plan.grouped) rows.push_back(stem_contents_row(mix));
  // Each reference pairs an index into plan.stems with its path. An index past the end gets the
  // word "Reference" instead of reading outside the list, and generic_string() writes forward
  // slashes on every platform.
  for (const auto& [track, path] : plan.references) {
    rows.push_back({path.generic_string(), track < plan.stems.size() ? plan.stems[track].name : "Reference"});
  }
  return rows;
}

std::string info_sheet_text(const StemsPlan& plan, double length_secs, std::span<const StemNullTest> null_tests,
                            std::span<const StemSum> sums, std::span<const std::string> notes) {
  const SheetContent c = content_of(plan, length_secs, null_tests, sums, notes);
  // The underline follows the title's code points, because a folder name may hold letters of
  // several bytes.
  std::string out = fmt::format("{}{}{}{}", c.title, kLineEnd, std::string(code_point_count(c.title), '='), kLineEnd);
  out += fmt::format("Information sheet, made with Vorn Audio. {}{}{}", c.summary, kLineEnd, kLineEnd);
  for (const auto& [label, value] : c.facts) {
    // The colon is part of the padded text, so "Tempo:" takes 6 characters and 10 spaces, and the
    // values line up at column 16.
    const std::string tag = label + ":";
    out += fmt::format("{}{}{}{}", tag, padding(tag, kLabelWidth), value, kLineEnd);
  }

  std::size_t column = 0;
  for (const auto& row : c.rows) column = std::max(column, code_point_count(row.file));
  // The texts start two spaces after the longest name, but at column 46 at most: names of 12 and
  // 20 characters give 22, while one of 60 gives 46.
  column = std::min(column, kMostFileColumn) + 2;
  std::vector<std::string> files;
  for (const auto& row : c.rows) {
    const std::size_t used = code_point_count(row.file);
    // Adding 2 on the left avoids an unsigned subtraction below zero. With the column at 46, a
    // name of 44 still gets its 2 spaces from the column; one of 60 fails the test and gets a
    // fixed 2.
    files.push_back(
        fmt::format("{}{}{}", row.file, std::string(used + 2 <= column ? column - used : 2, ' '), row.text));
  }
  // The section order is written out again in info_sheet_pdf, so a section added or moved here has
  // to be changed there as well.
  text_section(out, "From the sender", c.from_sender);
  text_section(out, "Track details", c.details);
  text_section(out, "Files", files);
  text_section(out, "Null tests", c.null_tests);
  text_section(out, "Clip check", c.clip_check);
  text_section(out, "Notes", c.notes, "- ");
  return out;
}

std::string info_sheet_pdf(const StemsPlan& plan, double length_secs, std::span<const StemNullTest> null_tests,
                           std::span<const StemSum> sums, std::span<const std::string> notes) {
  using reports::kDarkText;
  using reports::kSecondaryText;
  const SheetContent c = content_of(plan, length_secs, null_tests, sums, notes);
  // A stems run is given no report branding: the sheet is in the program's own look.
  const reports::Branding unbranded;
  reports::PdfReport doc =
      reports::new_pdf_report(fmt::format("{} · information sheet · Vorn Audio", c.title), unbranded);
  reports::pdf_brand_header(doc, unbranded, c.title, fmt::format("Information sheet. {}", c.summary));
  doc.y += 6;
  for (const auto& [label, value] : c.facts) {
    reports::pdf_paragraph(doc, fmt::format("{}: {}", label, value), 9.5f, kDarkText, 0);
  }

  const auto heading = [&doc](std::string_view text) {
    // The room is asked for before y moves, since the heading itself uses 32 of the 40 units: 22
    // above its baseline and 10 below.
    reports::pdf_need(doc, 40);
    doc.y += 22;
    reports::pdf_text(doc, reports::kLeftMargin, doc.y, text, reports::PdfFont::HelveticaBold, 12.5f, doc.accent);
    doc.y += 10;
  };
  // Does for the PDF what text_section does for the text, without bullets or underlines.
  const auto section = [&](std::string_view title, const std::vector<std::string>& lines) {
    if (lines.empty()) return;
    heading(title);
    for (const auto& line : lines) reports::pdf_paragraph(doc, line, 9.5f, kDarkText, 0);
  };
  section("From the sender", c.from_sender);
  section("Track details", c.details);
  // Files don't go through `section`, as each row takes two paragraphs: the file name, then its
  // contents smaller and indented by 18.
  if (!c.rows.empty()) {
    heading("Files");
    for (const auto& row : c.rows) {
      reports::pdf_paragraph(doc, row.file, 9.5f, kDarkText, 0);
      reports::pdf_paragraph(doc, row.text, 8.5f, kSecondaryText, 18);
    }
  }
  section("Null tests", c.null_tests);
  section("Clip check", c.clip_check);
  section("Notes", c.notes);
  // The report is moved into the finishing call, so `doc` must not be used after this.
  return reports::finish_pdf_report(std::move(doc), unbranded, {}, fmt::format("{}: information sheet", c.title));
}

}  // namespace vorn::stems
