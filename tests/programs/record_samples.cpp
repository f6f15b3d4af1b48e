// Writes the records the page reads, as the program sends them, for the page's test that holds its record types to
// them (ui/tests/records.test.ts):
//
//   vorn_record_samples OUT.json
//
// OUT.json holds {"full": {NAME: record, ...}, "bare": {NAME: record, ...}, "sent": {NAME: record, ...}}. In "full"
// every optional field is set and every list holds one element, so each key the form can write is there; in "bare"
// every field keeps its default, so only the keys the form always writes are there. "sent" holds the records the
// page sends, with every key the program reads. Records nest, and each nested record has its own entry: the test
// compares one level of keys per entry. "commands" holds every command the program answers, each with the
// arguments it declares: {NAME: {KEY: true when it may be left out, ...}, ...}.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/commands/files.hpp"
#include "app/commands/register.hpp"
#include "app/commands/scan.hpp"
#include "app/dispatch/dispatcher.hpp"
#include "app/store/favourites.hpp"
#include "app/store/projects.hpp"
#include "core/analysis/music_model_json.hpp"
#include "core/analysis/own_tags_json.hpp"
#include "core/audit/entry.hpp"
#include "core/audit/track_details.hpp"
#include "core/audit/trail.hpp"
#include "core/batch/batch_json.hpp"
#include "core/check/tag_package_json.hpp"
#include "core/convert/records_json.hpp"
#include "core/daw/plan_json.hpp"
#include "core/fix/records_json.hpp"
#include "core/json/json.hpp"
#include "core/lexicon/labels_json.hpp"
#include "core/metadata/apply_json.hpp"
#include "core/metadata/csv_json.hpp"
#include "core/metadata/presets_json.hpp"
#include "core/metadata/tag_checks_json.hpp"
#include "core/metadata/undo.hpp"
#include "core/playback/player_json.hpp"
#include "core/profiles/profile_json.hpp"
#include "core/receipts/receipt_compare_json.hpp"
#include "core/receipts/receipt_json.hpp"
#include "core/reports/branding_json.hpp"
#include "core/review/project_archive_json.hpp"
#include "core/review/stem_set_json.hpp"
#include "core/samples/organise.hpp"
#include "core/samples/sample.hpp"
#include "core/scan/tag_suggestions_json.hpp"
#include "core/session/build_json.hpp"
#include "core/session/planner_json.hpp"
#include "core/session/record_json.hpp"
#include "core/spec/given_specs_json.hpp"
#include "core/spec/spec_json.hpp"
#include "core/spec/spec_sharing_json.hpp"
#include "core/stems/presets_json.hpp"
#include "core/stems/records_json.hpp"
#include "core/stems/spec_package.hpp"
#include "core/tags/tag_io_json.hpp"
#include "core/tidy/records_json.hpp"
#include "core/verdict/report_json.hpp"

namespace {

using namespace vorn;
using namespace vorn::delivery;

// Builds, for any type with a JSON form, a value with every optional field set, every list and map holding one
// element and every field the writer leaves out at its default moved off it, so that each key the form can write is
// written. Each record met on the way, however deeply nested, gets its own entry: with that value ("full") and at
// its defaults ("bare"), or in "sent" for a record the page sends.
class Samples {
 public:
  template <class T>
  void answered() {
    (void)full_value<T>(Section::Answered);
  }

  template <class T>
  void sent() {
    (void)full_value<T>(Section::Sent);
  }

  // Two records that share a name in their form and write different keys are told apart by the name given here.
  template <class T>
  void rename(std::string name) {
    renamed<T> = std::move(name);
  }

  bool failed() const { return failed_; }

  std::string text(const std::string& commands) const {
    return "{\"full\":{" + joined(full_) + "},\"bare\":{" + joined(bare_) + "},\"sent\":{" + joined(sent_) +
           "},\"commands\":" + commands + "}\n";
  }

 private:
  enum class Section : std::uint8_t { Answered, Sent };

  template <class T>
  static inline std::string renamed;

  template <class T>
  static std::string record_name() {
    if (!renamed<T>.empty()) return renamed<T>;
    std::string name = json::form_of<T>().expecting;
    for (std::string_view prefix : {"struct variant ", "struct "}) {
      if (name.starts_with(prefix)) return name.substr(prefix.size());
    }
    return name;
  }

  template <class T>
  T full_value(Section section) {
    if constexpr (std::is_same_v<T, bool>) {
      return true;
    } else if constexpr (std::is_integral_v<T>) {
      return T{1};
    } else if constexpr (std::is_floating_point_v<T>) {
      return T{0.5};
    } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::filesystem::path>) {
      return T{"text"};
    } else if constexpr (is_optional<T>::value) {
      return T{full_value<typename T::value_type>(section)};
    } else if constexpr (is_vector<T>::value) {
      return T{full_value<typename T::value_type>(section)};
    } else if constexpr (is_map<T>::value) {
      T out;
      out.emplace(full_value<typename T::key_type>(section), full_value<typename T::mapped_type>(section));
      return out;
    } else if constexpr (json::DescribedEnum<T>) {
      return json::form_of<T>().values.front().value;
    } else if constexpr (json::DescribedRecord<T>) {
      return full_record<T>(section);
    } else if constexpr (json::DescribedUnion<T> || json::DescribedAdjacentUnion<T>) {
      // Every variant is sampled; the value is the first.
      return every_variant<T>(section, std::make_index_sequence<std::variant_size_v<T>>{});
    } else {
      // A type with its own codec and no form to enumerate: written as it stands.
      return T{};
    }
  }

  template <class V, std::size_t... I>
  V every_variant(Section section, std::index_sequence<I...>) {
    std::optional<V> first;
    (
        [&] {
          auto alternative = full_value<std::variant_alternative_t<I, V>>(section);
          if (!first) first.emplace(std::in_place_index<I>, std::move(alternative));
        }(),
        ...);
    return std::move(*first);
  }

  // A value unlike `value`, for a field the writer leaves out at its default.
  template <class M>
  M moved_off(const M& value) {
    if constexpr (std::is_same_v<M, bool>) {
      return !value;
    } else if constexpr (std::is_arithmetic_v<M>) {
      return static_cast<M>(value + 1);
    } else if constexpr (std::is_same_v<M, std::string>) {
      return value + "x";
    } else if constexpr (json::DescribedEnum<M>) {
      for (const auto& named : json::form_of<M>().values) {
        if (named.value != value) return named.value;
      }
      return value;
    } else if constexpr (is_optional<M>::value) {
      return value ? M{} : M{full_value<typename M::value_type>(Section::Answered)};
    } else {
      return value;
    }
  }

  template <class T>
  T full_record(Section section) {
    const std::string name = record_name<T>();
    T value{};
    // A record that holds itself stops at its first level.
    if (building_.contains(name)) return value;
    building_.insert(name);
    json::form_of<T>().each_field([&](const auto& field) {
      using Member = typename std::decay_t<decltype(field)>::member_type;
      Member member = full_value<Member>(section);
      if (field.equals_fallback && field.fallback && field.equals_fallback(member, *field.fallback)) {
        member = moved_off(member);
        if (field.equals_fallback(member, *field.fallback)) {
          std::fprintf(stderr, "%s.%s can't be moved off its default\n", name.c_str(), std::string(field.key).c_str());
          failed_ = true;
        }
      }
      value.*field.member = std::move(member);
    });
    building_.erase(name);
    if (section == Section::Sent) {
      put(sent_, name, value);
    } else {
      put(full_, name, value);
      put(bare_, name, T{});
    }
    return value;
  }

  template <class T>
  void put(std::map<std::string, std::string>& into, const std::string& name, const T& value) {
    const auto text = json::write_compact(value);
    if (!text) {
      std::fprintf(stderr, "%s can't be written\n", name.c_str());
      failed_ = true;
      return;
    }
    // Two records of one name are one entry: the page can't tell them apart, so they must agree.
    const auto [at, added] = into.emplace(name, *text);
    if (!added && at->second != *text && keys_of(at->second) != keys_of(*text)) {
      std::fprintf(stderr, "two records named %s write different keys\n", name.c_str());
      failed_ = true;
    }
  }

  static std::vector<std::string> keys_of(const std::string& text) {
    std::vector<std::string> keys;
    const auto parsed = nlohmann::json::parse(text);
    for (const auto& [key, value] : parsed.items()) keys.push_back(key);
    return keys;
  }

  static std::string joined(const std::map<std::string, std::string>& entries) {
    std::string out;
    for (const auto& [name, text] : entries) {
      if (!out.empty()) out += ',';
      out += '"' + name + "\":" + text;
    }
    return out;
  }

  template <class T>
  struct is_optional : std::false_type {};
  template <class U>
  struct is_optional<std::optional<U>> : std::true_type {};
  template <class T>
  struct is_vector : std::false_type {};
  template <class U>
  struct is_vector<std::vector<U>> : std::true_type {};
  template <class T>
  struct is_map : std::false_type {};
  template <class K, class V>
  struct is_map<std::map<K, V>> : std::true_type {};

  std::map<std::string, std::string> full_;
  std::map<std::string, std::string> bare_;
  std::map<std::string, std::string> sent_;
  std::set<std::string> building_;
  bool failed_ = false;
};

// Every registered command with the arguments it declares; a command registered without a declaration is refused.
std::optional<std::string> declared_commands() {
  app::Dispatcher dispatcher;
  app::register_commands(dispatcher);
  nlohmann::json out = nlohmann::json::object();
  bool complete = true;
  for (const auto& name : dispatcher.names()) {
    const app::ArgDeclaration declared = dispatcher.args_of(name);
    if (!declared.declared()) {
      std::fprintf(stderr, "the command %s declares no arguments, not even none\n", name.c_str());
      complete = false;
    }
    nlohmann::json keys = nlohmann::json::object();
    for (const auto& key : declared.keys()) keys[key.key] = key.optional;
    out[name] = std::move(keys);
  }
  if (!complete) return std::nullopt;
  return out.dump();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: vorn_record_samples OUT.json\n", stderr);
    return 2;
  }
  Samples samples;
  samples.rename<session::RemovedResult>("SessionRemovedResult");
  samples.rename<samples::RemovedCopy>("RemovedCopy");
  // What the commands answer (app/commands, each `json_result`); the records nested in them follow.
  samples.answered<app::ScanSummary>();
  samples.answered<app::ProjectFile>();
  samples.answered<app::RecentProject>();
  samples.answered<app::CloudFolder>();
  samples.answered<app::Collection>();
  samples.answered<app::Favourite>();
  samples.answered<audit::AuditEntry>();
  samples.answered<analysis::OwnTags>();
  samples.answered<convert::ConvertPlan>();
  samples.answered<daw::BuildPlan>();
  samples.answered<BatchResult>();
  samples.answered<DeliveryReport>();
  samples.answered<DeliverySpec>();
  samples.answered<GivenSpec>();
  samples.answered<OpenedReceipt>();
  samples.answered<ReceiptComparison>();
  samples.answered<WatchTickResult>();
  samples.answered<Intake>();
  samples.answered<fix::FixPlan>();
  samples.answered<fix::FixRunResult>();
  samples.answered<metadata::EmbedPreset>();
  samples.answered<metadata::FieldMapping>();
  samples.answered<metadata::FileTags>();
  samples.answered<metadata::RemovedResult>();
  samples.answered<metadata::TableImport>();
  samples.answered<metadata::TagProblem>();
  samples.answered<metadata::TagRestoreResult>();
  samples.answered<metadata::TagWritePlan>();
  samples.answered<metadata::WriteItem>();
  samples.answered<playback::OutputDeviceEntry>();
  samples.answered<profiles::StudioProfile>();
  samples.answered<reports::Logo>();
  samples.answered<review::ArchiveReview>();
  samples.answered<review::SessionReview>();
  samples.answered<scan::TagSuggestion>();
  samples.answered<scan::SampleItem>();
  samples.answered<samples::SampleScanSummary>();
  samples.answered<samples::SampleDuplicateGroup>();
  samples.answered<samples::OrganisePlan>();
  samples.answered<samples::CopyResult>();
  samples.answered<samples::RemovedCopy>();
  samples.answered<session::BuildOutcome>();
  samples.answered<session::RemovedResult>();
  samples.answered<stems::SpecPackage>();
  samples.answered<stems::StemPreset>();
  samples.answered<stems::StemsPlan>();
  samples.answered<stems::StemsResult>();
  samples.answered<tidy::MovedResult>();
  samples.answered<tidy::RestoreResult>();
  samples.answered<tidy::TidyPlan>();
  // What the commands read (each `arg<T>` of a record).
  samples.sent<DeliveryReport>();
  samples.sent<DeliverySpec>();
  samples.sent<BatchOptions>();
  samples.sent<WatchOptions>();
  samples.sent<ReplyRequest>();
  samples.sent<PackageRequest>();
  samples.sent<profiles::StudioProfile>();
  samples.sent<reports::Branding>();
  samples.sent<session::BuildRequest>();
  samples.sent<metadata::WriteRequest>();
  samples.sent<metadata::TableFile>();
  samples.sent<metadata::Column>();
  samples.sent<metadata::Template>();
  samples.sent<metadata::RightsInput>();
  samples.sent<fix::FixOptions>();
  samples.sent<fix::FixPlan>();
  samples.sent<audit::AuditQuery>();
  samples.sent<audit::Confirmation>();
  samples.sent<tidy::TidyRequest>();
  samples.sent<samples::OrganiseRequest>();
  samples.sent<stems::StemsRequest>();
  samples.sent<lexicon::UserTerm>();
  samples.sent<convert::ConvertRequest>();
  samples.sent<analysis::StyleFeedback>();
  samples.sent<app::ProjectFile>();
  samples.sent<app::CollectionSound>();
  samples.sent<app::LibraryEntry>();
  const auto commands = declared_commands();
  if (samples.failed() || !commands) return 1;

  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << samples.text(*commands);
  out.close();
  if (!out) {
    std::fprintf(stderr, "couldn't write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
