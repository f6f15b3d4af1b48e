// The strict JSON record readers, over any text: the first byte picks the record (assets, the stems and build
// requests, a build record, a tidy journal, a project file, the records a tag write leaves for its undo, a tag
// write request and plan, the files and layout of a tag sheet, the learnt tag model, a Make it pass plan and its
// options) and whether it arrives as stored text or as a command argument parsed into a tree. A record that reads
// must write and read back to the same text, a relative path a tag record names is either refused or stays inside
// its folder, and a plan the path check accepts names no place outside the delivery or the copy.
//
// With VORN_FUZZ_JSON_SEEDS=FOLDER set, the program writes one seed per record into FOLDER and stops.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/store/projects.hpp"
#include "core/analysis/own_tags_json.hpp"
#include "core/fix/records_json.hpp"
#include "core/json/args.hpp"
#include "core/json/json.hpp"
#include "core/metadata/apply_json.hpp"
#include "core/metadata/csv_json.hpp"
#include "core/metadata/write_records.hpp"
#include "core/scan/asset_json.hpp"
#include "core/session/planner_json.hpp"
#include "core/session/record.hpp"
#include "core/session/record_json.hpp"
#include "core/stems/records_json.hpp"
#include "core/tidy/journal.hpp"
#include "fuzz/support.hpp"

// The project record belongs to the program, not to core, and the fuzz build compiles core alone: its entry points,
// declared compiled elsewhere, are compiled here.
VORN_JSON_INSTANTIATE(read_text, vorn::app::ProjectFile);
VORN_JSON_INSTANTIATE(write_compact, vorn::app::ProjectFile);
// The plan's own source also compiles the run's answer, and with it the whole check report; the fuzz build takes
// only the readers and the plan's writer.
VORN_JSON_INSTANTIATE(read_tree, vorn::fix::FixOptions);
VORN_JSON_INSTANTIATE(read_tree, vorn::fix::FixPlan);
VORN_JSON_INSTANTIATE(write_compact, vorn::fix::FixPlan);

using namespace vorn;
using app::ArrangeDecision;
using app::ProjectFile;

namespace {

enum Record : std::uint8_t {
  Assets,
  Stems,
  Build,
  Manifests,
  Journal,
  Project,
  TagJournal,
  TagCopies,
  TagRequest,
  TagPlan,
  SheetFiles,
  SheetTemplate,
  OwnTagModel,
  FixPlans,
  FixOptionSets,
  kRecords
};

// Reads T from stored text, or from a command's argument object parsed into a tree (the value under "request").
template <class T, bool Argument>
std::optional<T> read_value(std::string_view text) {
  if constexpr (!Argument) {
    auto value = json::read_text<T>(text);
    return value ? std::optional<T>(std::move(*value)) : std::nullopt;
  } else {
    auto tree = json::parse_tree(text);
    if (!tree) return std::nullopt;
    const json::Payload payload(std::move(*tree));
    auto value = json::read_arg<T>("fuzz", payload, "request");
    return value ? std::optional<T>(std::move(*value)) : std::nullopt;
  }
}

// Writing what was read and reading it again, the same way, gives the same text.
template <bool Argument, class T>
void check_round_trip(const T& value) {
  const auto first = json::write_compact(value);
  if (!first) return;  // a path that isn't UTF-8 can't be written; the writer says so
  const auto again = read_value<T, Argument>(Argument ? "{\"request\":" + *first + "}" : *first);
  fuzz::require(again.has_value(), "a written record doesn't read back");
  const auto second = json::write_compact(*again);
  fuzz::require(second.has_value() && *second == *first, "a record changed on its way through the text");
}

template <class T>
void read_record(std::string_view text, bool argument) {
  if (argument) {
    if (auto value = read_value<T, true>(text)) check_round_trip<true>(*value);
  } else if (auto value = read_value<T, false>(text)) {
    check_round_trip<false>(*value);
  }
}

// The page's requests only ever arrive as command arguments.
template <class T>
void read_argument_record(std::string_view text) {
  if (auto value = read_value<T, true>(text)) check_round_trip<true>(*value);
}

// A path a tag record or request names is refused, or is a plain relative path that can't climb out of its folder.
void check_inside_folder(std::string_view text) {
  const auto relative = metadata::safe_relative_path(text);
  if (!relative) return;
  fuzz::require(!relative->empty() && relative->is_relative() && !relative->has_root_name(),
                "an accepted tag record path isn't relative");
  for (const auto& part : *relative) {
    fuzz::require(part != ".." && part != "." && !part.empty(), "an accepted tag record path has a step out");
  }
  const std::filesystem::path root = "/folder/root";
  const auto inner = (root / *relative).lexically_normal().lexically_relative(root);
  fuzz::require(!inner.empty() && *inner.begin() != "..", "a tag record path resolved outside the folder");
}

template <class T>
void write_seed(const std::string& folder, Record record, const T& value) {
  const auto text = json::write_indented(value);
  if (!text) return;
  const auto write = [&](bool argument, const std::string& body) {
    std::ofstream out(folder + "/" + std::to_string(record) + (argument ? "-arg" : "-text") + ".json",
                      std::ios::binary);
    out << static_cast<char>(record + (argument ? kRecords : 0)) << body;
  };
  write(false, *text);
  write(true, "{\"request\": " + *text + "}");
}

void write_seeds(const std::string& folder) {
  scan::Asset asset;
  asset.id = "0123456789abcdef";
  asset.rel_path = "Song/Kick.wav";
  asset.audio = audio::AudioInfo{};
  asset.stats.emplace();
  asset.waveform.emplace();
  asset.loudness.emplace();
  asset.features.emplace();
  asset.video.emplace();
  asset.tempo_bpm = 120.5f;
  write_seed(folder, Assets, std::vector<scan::Asset>{asset, scan::Asset{}});
  stems::StemsRequest stems;
  stems.tracks.emplace_back();
  stems.layout.emplace_back();
  stems.alternates.emplace_back();
  stems.group_of["0123456789abcdef"] = stems::StemGroup{};
  write_seed(folder, Stems, stems);
  session::BuildRequest build;
  build.tracks.emplace_back();
  build.tempo = 98.25f;
  build.branding.emplace();
  write_seed(folder, Build, build);
  session::Manifest manifest;
  manifest.files.push_back(session::ManifestFile{});
  manifest.genre = "ambient";
  write_seed(folder, Manifests, manifest);
  tidy::TidyLog log;
  log.moves.push_back(tidy::TidyMove{"id", "a/b.wav", "Set aside/b.wav", 12, true});
  log.created_dirs.push_back("Set aside");
  log.running = tidy::TidyRunning{".vorn-tidy-1-", log.moves, std::string("{}"), "undo"};
  write_seed(folder, Journal, log);
  ProjectFile project;
  project.root = "/music/song";
  project.decisions["0123456789abcdef"] = ArrangeDecision{};
  project.clean["dismissed"] = nlohmann::json::array({"x", 1, nullptr, 2.5});
  write_seed(folder, Project, project);
  metadata::Journal tag_journal;
  tag_journal.created_unix = 1760000000;
  tag_journal.entries.push_back(metadata::JournalEntry{"Song/Kick.wav", "0123456789abcdef", "fedcba9876543210", true});
  write_seed(folder, TagJournal, tag_journal);
  metadata::CopiesManifest copies;
  copies.source = "/music/song";
  copies.files["Song/Kick.wav"] = "0123456789abcdef";
  copies.files["Song/Bass.wav"] = "";
  write_seed(folder, TagCopies, copies);
  const metadata::Tags tags{{metadata::TagField::Title, "Night Drive"}, {metadata::TagField::Bpm, "120"}};
  metadata::WriteRequest request;
  request.items.push_back(metadata::WriteItem{"Song/Kick.wav", tags});
  request.target = metadata::write_target::Copies{"/music/tagged"};
  write_seed(folder, TagRequest, request);
  metadata::TagWritePlan plan;
  plan.items.push_back(metadata::FileTagPlan{});
  plan.items.back().rel_path = "Song/Kick.wav";
  plan.items.back().changes.push_back(metadata::TagChange{metadata::TagField::Title, std::nullopt, "Night Drive"});
  write_seed(folder, TagPlan, plan);
  std::vector<metadata::TableFile> files{{"Song/Kick.wav", tags, metadata::Link{"stem", "Night Drive", "Mix.wav", ""}}};
  write_seed(folder, SheetFiles, files);
  metadata::Template sheet{{"File", "Title"}, {{"Kick.wav", " Night Drive "}}, {"Song/Kick.wav"}};
  write_seed(folder, SheetTemplate, std::optional<metadata::Template>(sheet));
  analysis::OwnTags model;
  model.tags.emplace_back();
  write_seed(folder, OwnTagModel, model);
  fix::FixPlan fix_plan;
  fix_plan.root = "/music/Album";
  fix_plan.out_dir = "/music/Album (fixed)";
  fix_plan.folder_name = "Album (fixed)";
  fix_plan.files.push_back(fix::PlannedFile{.out = "Song.wav",
                                            .source = fix::source::File{"Song.aif"},
                                            .convert = fix::Conversion{48000, audio::SampleFormat::I24},
                                            .gain_db = -0.9,
                                            .tags = tags});
  fix_plan.files.push_back(
      fix::PlannedFile{.out = "Song_Instrumental.wav",
                       .source = fix::source::Sum{{"Stems/Bass.wav", "Stems/Drums.wav"}, "Song.wav", 2}});
  fix_plan.steps.push_back(fix::FixStep{fix::FixStepKind::Gain, delivery::RuleId::Loudness, "Song.wav", "Whole file"});
  fix_plan.manual.push_back(fix::ManualFix{std::nullopt, "The spec", "what", "why"});
  fix_plan.coming.push_back(fix::Coming{"Song", delivery::VersionKind::Cut30, "30 s cutdown of Song"});
  fix_plan.extras.push_back("Notes.txt");
  fix_plan.left_out.emplace_back("Vorn check receipt.vorncheck", "the old check receipt");
  write_seed(folder, FixPlans, fix_plan);
  fix::FixOptions fix_options;
  fix_options.destination = "/music";
  fix_options.tags = tags;
  fix_options.bpm = "120";
  fix_options.grouped_stems = true;
  write_seed(folder, FixOptionSets, fix_options);
}

// A plan the page sends back matches itself, and a plan whose paths pass the check names only plain relative
// places: joined to the delivery or the copy, none of them climbs out.
void check_fix_plan(const fix::FixPlan& plan) {
  fuzz::require(fix::plans_match(plan, plan), "a plan doesn't match itself");
  if (fix::first_unsafe_plan_path(plan)) return;
  const auto inside = [](const std::string& relative) {
    fuzz::require(fix::is_plain_relative_path(relative), "an accepted plan path isn't plain");
    const std::filesystem::path root = "/folder/root";
    const auto inner = (root / relative).lexically_normal().lexically_relative(root);
    fuzz::require(!inner.empty() && *inner.begin() != "..", "an accepted plan path resolved outside the folder");
  };
  for (const auto& file : plan.files) {
    inside(file.out);
    if (const auto* from = std::get_if<fix::source::File>(&file.source)) inside(from->rel);
    if (const auto* sum = std::get_if<fix::source::Sum>(&file.source)) {
      for (const auto& input : sum->inputs) inside(input);
      if (sum->length_of) inside(*sum->length_of);
    }
  }
  for (const auto& extra : plan.extras) inside(extra);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* folder = std::getenv("VORN_FUZZ_JSON_SEEDS")) {
    write_seeds(folder);
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto text = fuzz::as_text(data + 1, size - 1);
  const bool argument = data[0] % (2 * kRecords) >= kRecords;
  switch (static_cast<Record>(data[0] % kRecords)) {
    case Assets: read_record<std::vector<scan::Asset>>(text, argument); break;
    case Stems: read_argument_record<stems::StemsRequest>(text); break;
    case Build: read_argument_record<session::BuildRequest>(text); break;
    case Manifests:
      // Build records are only ever read from their file.
      if (auto manifest = session::read_build_record(text)) check_round_trip<false>(*manifest);
      break;
    case Journal:
      if (argument) {
        read_record<tidy::TidyLog>(text, true);
      } else if (auto log = tidy::read_tidy_journal(text)) {
        check_round_trip<false>(*log);
        // Journal paths come from a file anyone could edit: resolving one never leaves the folder.
        const std::filesystem::path root = "/folder/root";
        for (const auto& move : log->moves) {
          for (const auto& relative : {move.from, move.to}) {
            if (auto full = tidy::resolve_in_folder(root, relative)) {
              const auto inner = full->lexically_normal().lexically_relative(root);
              fuzz::require(inner.empty() || *inner.begin() != "..", "a journal path resolved outside the folder");
            }
          }
        }
      }
      break;
    case Project: read_record<ProjectFile>(text, argument); break;
    case TagJournal:
      // Undo reads the journal from its file, and joins every path in it to the folder it restores.
      if (auto journal = metadata::read_journal(text)) {
        check_round_trip<false>(*journal);
        for (const auto& entry : journal->entries) check_inside_folder(entry.rel_path);
      }
      break;
    case TagCopies:
      if (auto copies = metadata::read_copies_manifest(text)) {
        check_round_trip<false>(*copies);
        for (const auto& [relative, hash] : copies->files) check_inside_folder(relative);
      }
      break;
    case TagRequest:
      if (auto request = read_value<metadata::WriteRequest, true>(text)) {
        check_round_trip<true>(*request);
        for (const auto& item : request->items) check_inside_folder(item.rel_path);
      }
      break;
    case TagPlan: read_record<metadata::TagWritePlan>(text, argument); break;
    case SheetFiles: read_argument_record<std::vector<metadata::TableFile>>(text); break;
    case SheetTemplate: read_argument_record<std::optional<metadata::Template>>(text); break;
    case OwnTagModel: read_record<analysis::OwnTags>(text, false); break;
    case FixPlans:
      // Plans and options only ever arrive as the page's arguments.
      if (auto plan = read_value<fix::FixPlan, true>(text)) {
        check_round_trip<true>(*plan);
        check_fix_plan(*plan);
      }
      break;
    case FixOptionSets: read_argument_record<fix::FixOptions>(text); break;
    case kRecords: break;
  }
  return 0;
}
