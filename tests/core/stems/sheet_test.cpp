/*
 * Checks the information sheet of a stems folder in three forms: rows, plain text and PDF. Plans
 * built by hand are paired in sheet_cases() with the rows, title and facts expected of them, and
 * that one table drives a test of each form, which holds them to the same content. The text is
 * split back into lines by crlf_lines() and read through fact() and section(); the PDF's drawn
 * text is searched as one string. Null tests, clip sums and the run's notes are passed beside the
 * plan.
 */
#include "core/stems/sheet.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "core/lexicon/tempo_key.hpp"
#include "tests/support/pdf_text.hpp"
#include "tests/support/pdf_tools.hpp"

namespace vorn::stems {
namespace {

StemTrack track_named(std::string name, std::string file, double lead_secs = 0) {
  StemTrack t;
  t.name = std::move(name);
  t.file = std::move(file);
  t.lead_secs = lead_secs;
  return t;
}

StemMix mix_of(std::string name, std::string file, std::vector<std::string> tracks) {
  return StemMix{std::move(name), std::move(file), std::move(tracks), std::nullopt, {}, {}};
}

// Tempo, key, genre, picture and the mix lists are left as StemsPlan sets them up. The cases lean
// on that: a plan without a tempo must read "Not found", and one without a genre must have no such
// line.
StemsPlan plan_of(std::string folder_name, StemsMode mode, std::uint32_t rate, audio::SampleFormat format,
                  std::vector<StemTrack> stems) {
  StemsPlan p;
  p.folder_name = std::move(folder_name);
  p.mode = mode;
  p.sample_rate = rate;
  p.format = format;
  p.stems = std::move(stems);
  return p;
}

// Grouped, with an alternate, a reference mix, everything known and a picture.
StemsPlan grouped_film_plan() {
  // "Mix v3" belongs to no group. It stands at index 3, the number given to its entry in
  // references below, so keep the two in step when tracks are added.
  StemsPlan p = plan_of("Night Drive Stems (Vorn Audio)", StemsMode::Grouped, 48000, audio::SampleFormat::I24,
                        {track_named("Kick", "Kick.wav"), track_named("Bass DI", "Bass DI.wav"),
                         track_named("Lead Vox", "Lead Vox.wav"), track_named("Mix v3", "Mix v3.wav")});
  p.tempo = 92.5f;
  p.tempo_source = "you confirmed it";
  p.key = lexicon::MusicalKey{"F#", lexicon::KeyMode::Minor};
  p.key_source = "from the files";
  p.genre = "Synthwave";
  p.picture = PictureInfo{125.5, "01:00:00:00", "25"};
  p.spec_file = "Dub stage.vornspec";
  p.grouped = {mix_of("Drums", "Stems/Drums.wav", {"Kick"}),
               mix_of("Music", "Stems/Music.wav", {"Bass DI", "Lead Vox"})};
  p.alternates = {mix_of("Instrumental", "Stems/Instrumental.wav", {"Kick", "Bass DI"})};
  p.references = {{3, "Reference/Mix v3.wav"}};
  // What the page said before the run.
  p.notes = {
      "1 file will be converted to 48 kHz 24-bit. Vorn uses a high-quality converter; the originals are "
      "untouched.",
      "1 file still has a serious problem (see Check). You can build anyway."};
  return p;
}

// Every channel, nothing known about tempo or key, one track late and one name outside Latin-1.
StemsPlan every_channel_plan() {
  // The late starts lie on both sides of a minute: 4.5 must read 0:04.50, and 65.126 must read
  // 1:05.13, rounded to hundredths. Kick keeps a lead of 0 and must get no "starts at".
  return plan_of("Demo Stems (Vorn Audio)", StemsMode::AllChannels, 44100, audio::SampleFormat::I16,
                 {track_named("Kick", "01 Kick.wav"), track_named("Ché 鼓 Shaker", "02 Ché 鼓 Shaker.wav", 4.5),
                  track_named("Pad", "03 Pad.wav", 65.126)});
}

// Grouped stems only, a tempo without a stated source, no key.
StemsPlan grouped_only_plan() {
  StemsPlan p = plan_of("Loop", StemsMode::Grouped, 48000, audio::SampleFormat::F32,
                        {track_named("A", "A.wav"), track_named("B", "B.wav"), track_named("C", "C.wav")});
  p.tempo = 120.0f;
  p.grouped = {mix_of("Everything", "Stems/Everything.wav", {"A", "B", "C"})};
  return p;
}

// One plan and what its sheet must hold. The length is kept apart because the sheet functions take
// it beside the plan; it is written in whole seconds, so 185.4 reads 3:05 and 59.6 rounds up to
// 1:00.
struct SheetCase {
  std::string label;
  StemsPlan plan;
  double length_secs;
  std::vector<InfoSheetRow> rows;
  std::string title;
  // Keep these in the order of the sheet: the PDF test looks for each one from where the one
  // before it was found.
  std::vector<std::pair<std::string, std::string>> facts;  // label and value; an empty value: no such line
};

// The title is the folder name without its " (Vorn Audio)" ending; "Loop" has none and stays
// whole. The delivery line depends on more than the mode: the two grouped plans differ in it
// because only the first has alternates.
std::vector<SheetCase> sheet_cases() {
  return {
      {"grouped film",
       grouped_film_plan(),
       185.4,
       {{"Stems/Instrumental.wav", "Instrumental: Kick, Bass DI"},
        {"Stems/Drums.wav", "Drums: Kick"},
        {"Stems/Music.wav", "Music: Bass DI, Lead Vox"},
        {"Reference/Mix v3.wav", "Mix v3"}},
       "Night Drive Stems",
       {{"Folder", "Night Drive Stems (Vorn Audio)"},
        {"Delivery", "Grouped stems and alternate mixes"},
        {"Audio", "48 kHz, 24-bit WAV"},
        {"Tempo", "92.5 BPM (you confirmed it)"},
        {"Key", "F# minor (from the files)"},
        {"Genre", "Synthwave"},
        {"Mood", ""},
        {"Length", "3:05"},
        {"Picture", "2:05.50 long, starts at 01:00:00:00, frame rate 25"},
        {"Delivery spec", "Dub stage.vornspec"}}},
      {"every channel",
       every_channel_plan(),
       59.6,
       {{"01 Kick.wav", "Kick"},
        {"02 Ché 鼓 Shaker.wav", "Ché 鼓 Shaker, starts at 0:04.50"},
        {"03 Pad.wav", "Pad, starts at 1:05.13"}},
       "Demo Stems",
       {{"Delivery", "Every track as its own file"},
        {"Audio", "44.1 kHz, 16-bit WAV"},
        {"Tempo", "Not found"},
        {"Key", "Not found"},
        {"Genre", ""},
        {"Length", "1:00"},
        {"Picture", ""},
        {"Delivery spec", ""}}},
      {"grouped only",
       grouped_only_plan(),
       8,
       {{"Stems/Everything.wav", "Everything: A, B, C"}},
       "Loop",
       {{"Delivery", "Grouped stems"},
        {"Audio", "48 kHz, 32-bit float WAV"},
        {"Tempo", "120 BPM"},
        {"Key", "Not found"},
        {"Length", "0:08"}}},
  };
}

// Splits at \r\n only, so a bare \n would stay inside a line. Blank lines are kept as empty
// strings, which section() needs to find the end of a body: "a\r\n\r\nb" gives "a", "" and "b". A
// line end that closes the text adds no empty line.
std::vector<std::string> crlf_lines(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t from = 0; from < text.size();) {
    const auto end = text.find("\r\n", from);
    if (end == std::string::npos) {
      lines.push_back(text.substr(from));
      break;
    }
    lines.push_back(text.substr(from, end - from));
    from = end + 2;
  }
  return lines;
}

// The value of the "Label:" line, "" when there is none.
std::string fact(const std::vector<std::string>& lines, const std::string& label) {
  for (const auto& line : lines) {
    // The colon is part of the match, so "Delivery" doesn't take the "Delivery spec:" line.
    if (!line.starts_with(label + ":")) continue;
    const auto value = line.find_first_not_of(' ', label.size() + 1);
    return value == std::string::npos ? std::string() : line.substr(value);
  }
  return {};
}

// The lines under a heading up to the next blank line.
std::vector<std::string> section(const std::vector<std::string>& lines, const std::string& heading) {
  std::vector<std::string> body;
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    // A heading counts only with a row of dashes of its own length below it, so the same words
    // inside a body aren't taken for one.
    if (lines[i] != heading || lines[i + 1] != std::string(heading.size(), '-')) continue;
    // The search goes on after a match, so a section printed twice would show up as extra lines. A
    // missing section and an empty one both come back empty.
    for (std::size_t j = i + 2; j < lines.size() && !lines[j].empty(); ++j) body.push_back(lines[j]);
  }
  return body;
}

TEST(StemContentsRow, IsTheFileBesideTheNameAndItsTracks) {
  EXPECT_EQ(stem_contents_row(mix_of("Drums & Perc", "Stems/Drums & Perc.wav", {"Kick", "Snare", "Shaker"})),
            (InfoSheetRow{"Stems/Drums & Perc.wav", "Drums & Perc: Kick, Snare, Shaker"}));
}

TEST(InfoSheet, RowsFollowTheModeAlternatesFirstThenStemsThenReferences) {
  for (const auto& c : sheet_cases()) EXPECT_EQ(info_sheet_rows(c.plan), c.rows) << c.label;
}

TEST(InfoSheet, TextStatesTheFactsAndListsEveryFileWithWindowsLineEnds) {
  for (const auto& c : sheet_cases()) {
    SCOPED_TRACE(c.label);
    const std::string text = info_sheet_text(c.plan, c.length_secs, {}, {}, {});
    ASSERT_TRUE(text.ends_with("\r\n"));
    // Testing at > 0 first keeps text[at - 1] in range when the text begins with a line end.
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
      ASSERT_TRUE(at > 0 && text[at - 1] == '\r') << "a bare line end at " << at;
    }
    const auto lines = crlf_lines(text);
    ASSERT_GT(lines.size(), 2u);
    EXPECT_EQ(lines[0], c.title);
    EXPECT_EQ(lines[1], std::string(c.title.size(), '='));
    // fact() answers "" for a missing line, so an empty value here checks that the sheet states
    // nothing for that label.
    for (const auto& [label, value] : c.facts) EXPECT_EQ(fact(lines, label), value) << label;

    // One line per row, in order: the file, at least two spaces, what it holds.
    const auto files = section(lines, "Files");
    ASSERT_EQ(files.size(), c.rows.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
      EXPECT_TRUE(files[i].starts_with(c.rows[i].file + "  ")) << files[i];
      EXPECT_TRUE(files[i].ends_with("  " + c.rows[i].text)) << files[i];
    }
    EXPECT_TRUE(section(lines, "Null tests").empty());
    EXPECT_TRUE(section(lines, "Clip check").empty());
  }
}

TEST(InfoSheet, TextAlignsTheFileColumn) {
  const auto files = section(crlf_lines(info_sheet_text(every_channel_plan(), 60, {}, {}, {})), "Files");
  ASSERT_EQ(files.size(), 3u);
  // "02 Ché 鼓 Shaker.wav" is the longest name at 19 characters (more bytes), so every text starts at 21.
  EXPECT_EQ(files[0], "01 Kick.wav          Kick");
  // The accented letter takes two bytes and the ideograph three, so this name is 22 bytes long;
  // padding counted in bytes would start the other two texts at 24.
  EXPECT_EQ(files[1], "02 Ché 鼓 Shaker.wav  Ché 鼓 Shaker, starts at 0:04.50");
  EXPECT_EQ(files[2], "03 Pad.wav           Pad, starts at 1:05.13");
}

TEST(InfoSheet, TextReportsNullTestsSumsAndTheRunsNotesButNotThePlans) {
  const std::vector<StemNullTest> tests = {
      {"The grouped stems against Mix v3", -62.5, true, "They cancel to -62.5 dB: the stems add up to the mix."},
      {"Vorn's Instrumental against Inst bounce", -20.1, false, "They differ from 0:12 to 0:15."}};
  const std::vector<std::string> run_notes = {"The audio runs 3.25 s past the picture: nothing was cut."};
  // The peaks exercise the number format: -3.04 reads -3.0, minus infinity reads "silent", and
  // -0.004 must read 0.0 without a minus sign.
  const std::vector<StemSum> clean = {{"Stems/Drums.wav", -3.04, 0, {}, ""},
                                      {"Stems/Music.wav", -std::numeric_limits<double>::infinity(), 0, {}, ""},
                                      {"Stems/Bass.wav", -0.004, 0, {}, ""}};
  const auto lines = crlf_lines(info_sheet_text(grouped_film_plan(), 185.4, tests, clean, run_notes));
  EXPECT_EQ(section(lines, "Null tests"),
            (std::vector<std::string>{
                "The grouped stems against Mix v3: They cancel to -62.5 dB: the stems add up to the mix.",
                "Vorn's Instrumental against Inst bounce: They differ from 0:12 to 0:15."}));
  EXPECT_EQ(section(lines, "Clip check"),
            (std::vector<std::string>{"Stems/Drums.wav: peak -3.0 dBFS", "Stems/Music.wav: silent",
                                      "Stems/Bass.wav: peak 0.0 dBFS", "No sum goes over full scale."}));
  EXPECT_EQ(section(lines, "Notes"),
            (std::vector<std::string>{"- The audio runs 3.25 s past the picture: nothing was cut."}));
  // Without notes of its own the run's sheet has no notes at all, in either form.
  const auto quiet = crlf_lines(info_sheet_text(grouped_film_plan(), 185.4, tests, clean, {}));
  EXPECT_TRUE(section(quiet, "Notes").empty());
  for (const auto& line : quiet) EXPECT_EQ(line.find("You can build anyway"), std::string::npos) << line;
  const std::string pdf = test::pdf_drawn_text(info_sheet_pdf(grouped_film_plan(), 185.4, tests, clean, {}));
  EXPECT_EQ(pdf.find("converted"), std::string::npos);
  EXPECT_EQ(pdf.find("build anyway"), std::string::npos);

  // With a sum over full scale the peak moves into brackets and the sum's own words follow. The
  // comparison is exact, so the closing "No sum goes over full scale." must be gone as well.
  const std::vector<StemSum> clipped = {
      {"Stems/Drums.wav", 0.8, 120, {{1.0, 1.5}}, "clipped in the file. Turn those tracks down a little."}};
  EXPECT_EQ(section(crlf_lines(info_sheet_text(grouped_film_plan(), 185.4, {}, clipped, {})), "Clip check"),
            (std::vector<std::string>{
                "Stems/Drums.wav (peak 0.8 dBFS): clipped in the file. Turn those tracks down a little."}));
}

TEST(InfoSheet, CarriesTheSendersNotesAndTheConfirmedTrackDetails) {
  StemsPlan plan = grouped_film_plan();
  // Mixed line ends, a blank line and trailing spaces. The sheet has to drop the blank line,
  // because section() stops at the first empty line and would lose the second note.
  plan.sender_notes = "From Ana Ruiz\r\n\nCall me on 555-0100  \n";
  // A json object keeps its keys sorted, here bpm, isrc, mood, title, while the sheet must list
  // title, ISRC, BPM. The mood holds only spaces and must count as empty.
  plan.tags = nlohmann::json{{"isrc", "GB-XYZ-26-00001"}, {"title", "Night Drive"}, {"mood", "  "}, {"bpm", "92.5"}};
  const auto lines = crlf_lines(info_sheet_text(plan, 185.4, {}, {}, {}));
  EXPECT_EQ(section(lines, "From the sender"), (std::vector<std::string>{"From Ana Ruiz", "Call me on 555-0100"}));
  // In the order of the fields, not of the page's object; empty ones left out.
  EXPECT_EQ(section(lines, "Track details"),
            (std::vector<std::string>{"Title: Night Drive", "ISRC: GB-XYZ-26-00001", "BPM: 92.5"}));
  const std::string pdf = info_sheet_pdf(plan, 185.4, {}, {}, {});
  EXPECT_NE(test::pdf_drawn_text(pdf).find("Track details Title: Night Drive ISRC: GB-XYZ-26-00001 BPM: 92.5"),
            std::string::npos);

  EXPECT_TRUE(section(crlf_lines(info_sheet_text(grouped_film_plan(), 185.4, {}, {}, {})), "Track details").empty());
}

TEST(InfoSheet, PdfIsAValidFileWithTheFactsAndEveryRow) {
  for (const auto& c : sheet_cases()) {
    SCOPED_TRACE(c.label);
    const std::vector<StemNullTest> tests = {{"The grouped stems against Mix — v3", -70, true, "They null."}};
    // The accented letter must survive in the PDF, while the arrow must be drawn as the word "to".
    const std::vector<std::string> notes = {"Call Zoë → 555"};
    const std::string pdf = info_sheet_pdf(c.plan, c.length_secs, tests, {}, notes);
    ASSERT_TRUE(test::qpdf_accepts(pdf));
    const std::string text = test::pdf_drawn_text(pdf);
    EXPECT_TRUE(text.starts_with(test::collapsed_space(c.title) + " Information sheet. Every file starts at bar 1"))
        << text.substr(0, 80);
    // Moves forward with each fact found, so the facts must come in the table's order. A fact that
    // isn't found leaves it where it was, and the later ones are still checked.
    std::size_t at = 0;
    for (const auto& [label, value] : c.facts) {
      if (value.empty()) continue;
      const auto found = text.find(test::collapsed_space(label + ": " + value), at);
      EXPECT_NE(found, std::string::npos) << label;
      if (found != std::string::npos) at = found;
    }
    // Each search starts from the top, so this proves presence only; the order of the rows is
    // checked on info_sheet_rows().
    for (const auto& row : c.rows) {
      EXPECT_NE(text.find(test::collapsed_space(row.file + " " + row.text)), std::string::npos) << row.file;
    }
    EXPECT_NE(text.find("Null tests The grouped stems against Mix — v3: They null."), std::string::npos);
    EXPECT_NE(text.find("Notes "), std::string::npos);
    EXPECT_NE(text.find("Call Zoë to 555", text.find("Notes ")), std::string::npos) << text;
    // The drawn text ends with the last page's footer, so this also demands that each sheet fits
    // on one page.
    EXPECT_TRUE(text.ends_with(test::collapsed_space(c.title) + " · information sheet · Vorn Audio · page 1"))
        << text.substr(text.size() > 80 ? text.size() - 80 : 0);
  }
}

}  // namespace
}  // namespace vorn::stems
