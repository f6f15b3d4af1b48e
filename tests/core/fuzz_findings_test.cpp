// Inputs that once crashed or hung a parser under its fuzz target, kept in tests/fixtures/crashers/TARGET/ and
// replayed here through the calls that target makes (fuzz/fuzz_TARGET.cpp): each must come back with an answer or a
// refusal. A target whose fuzzing found nothing has no folder, and its test replays nothing.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/store/projects.hpp"
#include "core/analysis/own_tags_json.hpp"
#include "core/audio/pcm.hpp"
#include "core/audio/pcm_reader.hpp"
#include "core/audio/probe.hpp"
#include "core/audio/sniff.hpp"
#include "core/batch/batch.hpp"
#include "core/batch/batch_json.hpp"
#include "core/check/mp3_frames.hpp"
#include "core/crash/scrub.hpp"
#include "core/fix/records_json.hpp"
#include "core/formats/midi.hpp"
#include "core/formats/xml.hpp"
#include "core/json/args.hpp"
#include "core/json/json.hpp"
#include "core/metadata/apply_json.hpp"
#include "core/metadata/csv_json.hpp"
#include "core/metadata/write_records.hpp"
#include "core/profiles/profile_check.hpp"
#include "core/profiles/profile_file.hpp"
#include "core/ptsl/connection.hpp"
#include "core/ptsl/grpc.hpp"
#include "core/receipts/receipt.hpp"
#include "core/receipts/receipt_json.hpp"
#include "core/reports/branding.hpp"
#include "core/reports/images.hpp"
#include "core/review/unpack.hpp"
#include "core/scan/asset_json.hpp"
#include "core/session/planner_json.hpp"
#include "core/session/record.hpp"
#include "core/session/record_json.hpp"
#include "core/spec/receipt_spec.hpp"
#include "core/spec/spec_json.hpp"
#include "core/spec/spec_read.hpp"
#include "core/spec/spec_write.hpp"
#include "core/stems/records_json.hpp"
#include "core/tags/id3.hpp"
#include "core/tags/mp4.hpp"
#include "core/tags/riff.hpp"
#include "core/tags/vorbis.hpp"
#include "core/template/als.hpp"
#include "core/template/load.hpp"
#include "core/template/rpp.hpp"
#include "core/template/rpp_chunks.hpp"
#include "core/tidy/journal.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using namespace vorn;
namespace fs = std::filesystem;
using vorn::test::slurp;
using vorn::test::TempDir;

// Gives a view of the same memory without copying, so the text must outlive the span.
std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A tag reader and writer pair: what is read is written to a copy, and the copy read again.
template <class Read, class Write>
void read_write_read(const TempDir& dir, const fs::path& input, Read read, Write write) {
  const auto first = read(input);
  if (!first) return;
  const auto output = dir / "output";
  // The write may refuse tags that the read accepted; then there is no copy worth reading again.
  if (write(input, output, first->tags)) {
    (void)read(output);
  }
  // Callers run two formats in one TempDir, so the output of the first must be gone before the
  // second writes to the same name. Removing a file that isn't there is no error, which covers a
  // refused write.
  fs::remove(output);
}

void replay_id3(std::string_view input) {
  // The input is tried as a bare tag in memory first. The file route below runs whatever comes of
  // this, since bytes that are no tag on their own may still be read as an MP3 file, and the other
  // way round.
  if (const auto frames = metadata::parse_id3_tag(as_bytes(input))) {
    if (const auto built = metadata::build_id3_tag(*frames)) (void)metadata::parse_id3_tag(*built);
  }
  const TempDir dir;
  const auto path = dir.write("input.mp3", input);
  const auto first = metadata::read_mp3_tags(path);
  if (!first) return;
  // Writing what was read is where the tempo's whole number is worked out.
  const auto once = dir / "once.mp3";
  if (!metadata::write_mp3_tags(path, once, first->tags)) return;
  // The second round starts from a file our own writer made, so the reader and writer also meet
  // their own output and not just the fuzzed bytes.
  const auto second = metadata::read_mp3_tags(once);
  if (second) (void)metadata::write_mp3_tags(once, dir / "twice.mp3", second->tags);
}

void replay_riff(std::string_view input) {
  const TempDir dir;
  const auto path = dir.write("input", input);
  // The same bytes go to both formats without a look at what they are. A reader given the other
  // format's file has to refuse it, and read_write_read then simply returns.
  read_write_read(dir, path, metadata::read_wav_tags, metadata::write_wav_tags);
  read_write_read(dir, path, metadata::read_aiff_tags, metadata::write_aiff_tags);
}

void replay_vorbis(std::string_view input) {
  const TempDir dir;
  const auto path = dir.write("input", input);
  // As with RIFF, both readers get the input, and at least one of them is expected to meet bytes
  // that aren't its own.
  read_write_read(dir, path, metadata::read_flac_tags, metadata::write_flac_tags);
  read_write_read(dir, path, metadata::read_ogg_vorbis_tags, metadata::write_ogg_vorbis_tags);
  (void)metadata::is_ogg_vorbis(path);
}

void replay_mp4(std::string_view input) {
  const TempDir dir;
  read_write_read(dir, dir.write("input.m4a", input), metadata::read_mp4_tags, metadata::write_mp4_tags);
}

void replay_midi(std::string_view input) { (void)formats::read_midi(as_bytes(input)); }

void replay_xml(std::string_view input) {
  (void)formats::decode_xml_entities(input);
  // Entities are decoded from the raw input above, before parsing, so that call is exercised even
  // when the text is no XML at all. The two tree walks need a root and run only after a successful
  // parse.
  const auto root = formats::parse_xml(input);
  if (!root) return;
  (void)formats::xml_descendants(*root);
  (void)formats::index_xml_ids(*root);
}

void replay_mp3_frames(std::string_view input) {
  const TempDir dir;
  (void)delivery::walk_mp3_frames(dir.write("input.mp3", input));
}

void replay_probe(std::string_view input) {
  const TempDir dir;
  const auto path = dir.write("input", input);
  // The prober is told the container, so an input whose container can't be recognised ends here.
  const auto container = audio::sniff_container(path);
  if (!container) return;
  auto probed = audio::probe_audio(path, *container);
  // A probe can succeed and still hold no reader, so both are checked before reading.
  if (!probed || !probed->reader) return;
  std::vector<float> block;
  // At most 32 blocks are read, so a header that promises hours of sound can't make the replay run
  // long. An error or a block of zero ends it sooner.
  for (int i = 0; i < 32; ++i) {
    const auto got = probed->reader->read_block(block);
    if (!got || *got == 0) break;
  }
}

void replay_sniff_pcm(std::string_view input) {
  // The magic check below gets at most 64 bytes. The min matters for shorter inputs, as first()
  // with a count above the span's size is undefined.
  const auto bytes = as_bytes(input);
  (void)audio::container_from_magic(bytes.first(std::min<std::size_t>(bytes.size(), 64)));
  const TempDir dir;
  const auto path = dir.write("input", input);
  const auto container = audio::sniff_container(path);
  if (!container) return;
  // Each of these header parsers sees the input, whichever container was sniffed, so an AIFF
  // parser also has to cope with a WAV file.
  for (auto kind : {audio::AudioContainer::Wav, audio::AudioContainer::Rf64, audio::AudioContainer::Wave64,
                    audio::AudioContainer::Aiff, audio::AudioContainer::Aifc, audio::AudioContainer::Bw64}) {
    if (!audio::is_native_pcm(kind)) continue;
    const auto header = audio::read_pcm_header(path, kind);
    // Sound is read for the sniffed kind alone. A header that another kind's parser happened to
    // accept is dropped here.
    if (!header || kind != *container) continue;
    auto reader = audio::open_pcm_reader(path, *header);
    if (!reader) continue;
    std::vector<float> block;
    for (int i = 0; i < 64; ++i) {
      const auto got = (*reader)->read_block(block);
      if (!got || *got == 0) break;
    }
  }
}

void replay_unpack(std::string_view input) {
  (void)review::safe_archive_path(input.substr(0, 256));
  // The path check above takes the first 256 characters as a name; substr shortens the count for a
  // smaller input and accepts an empty one. The whole input then serves as the archive.
  const TempDir dir;
  // The fuzz target's small limits, so that an archive declaring huge items is judged without filling the disk.
  constexpr review::ArchiveLimits limits{4u << 20, 2u << 20, 200, 1'000, 1u << 20};
  (void)review::extract_zip_safely(dir.write("source.zip", input), dir / "Imports", limits);
}

void replay_rpp(std::string_view input) {
  (void)templates::parse_rpp_tracks(input);
  // Parsed again as a whole template, apart from the tracks-only call above. What comes back is
  // rendered to text and parsed once more, so the renderer's output meets the parser too.
  const auto project = templates::parse_rpp_template(input);
  if (!project) return;
  (void)templates::rpp_targets(project->tracks);
  (void)templates::rpp_template_targets(*project);
  (void)templates::parse_rpp_template(templates::render_rpp_template(*project));
}

// The first byte chooses the kind of template, as in the fuzz target.
void replay_template(std::string_view input) {
  // The first byte is read below, so an empty input has to leave before that.
  if (input.empty()) return;
  const std::string_view body = input.substr(1);
  std::vector<lexicon::TrackGroup> groups;
  // Runs over the numeric values from 0 to Unknown inclusive. A group placed after Unknown in the
  // enum would be left out here.
  for (int g = 0; g <= static_cast<int>(lexicon::TrackGroup::Unknown); ++g) {
    groups.push_back(static_cast<lexicon::TrackGroup>(g));
  }
  const std::map<lexicon::TrackGroup, std::string> names{{lexicon::TrackGroup::Drums, "Kit"},
                                                         {lexicon::TrackGroup::Vocals, "Vox"}};
  const TempDir dir;
  // Writes the body to a file under the given name and loads it from there. The summary is asked
  // for only when a plan came back.
  const auto load = [&](daw::Daw daw, std::string_view name) {
    if (auto planned = templates::load_template(daw, dir.write(name, body), groups, names)) {
      (void)templates::template_summary(*planned, daw);
    }
  };
  // Byte 7 gives 7 % 5 = 2, the Ableton file. The cast matters where char is signed: 0xFF is then
  // 255 and picks case 0, while without it -1 % 5 is -1 and would fall to the default. The last
  // two cases take the body as text and write no file.
  switch (static_cast<std::uint8_t>(input[0]) % 5) {
    case 0: load(daw::Daw::Reaper, "template.rpp"); break;
    case 1: load(daw::Daw::Bitwig, "template.dawproject"); break;
    case 2: load(daw::Daw::Ableton, "template.als"); break;
    case 3: (void)templates::dawproject_template_targets(body); break;
    default: (void)templates::live_set_template_targets(body); break;
  }
}

// The first byte chooses the way in: the spec file, straight text, an argument tree, the spec inside a receipt.
void replay_delivery_spec(std::string_view input) {
  if (input.empty()) return;
  const std::string_view text = input.substr(1);
  std::optional<delivery::DeliverySpec> spec;
  // The four ways in may return different result types, so this takes any of them. A failed read
  // leaves spec empty, and the function then stops after the switch.
  const auto keep = [&](auto read) {
    if (read) spec = std::move(*read);
  };
  switch (static_cast<std::uint8_t>(input[0]) % 4) {
    case 0: keep(delivery::parse_spec(text)); break;
    case 1: keep(json::read_text<delivery::DeliverySpec>(text)); break;
    // This way has two steps: the text must be JSON before the tree can be read as a spec.
    case 2:
      if (auto tree = json::parse_tree(text)) keep(json::read_tree<delivery::DeliverySpec>(*tree));
      break;
    default: keep(delivery::parse_receipt_spec(text)); break;
  }
  if (!spec) return;
  // Whichever way the spec came in, it is written as JSON and must pass through parse_spec without
  // a crash.
  if (const auto written = delivery::spec_to_json(*spec)) (void)delivery::parse_spec(*written);
}

void replay_studio_profile(std::string_view input) {
  (void)crash::scrub_report_text(input, 120, "/home/fuzz");
  // The scrubber above gets the raw input whether or not it is a profile. The rest needs a parsed
  // one, and the profile is normalised before it is written and read again.
  const auto profile = profiles::parse_studio_profile(input);
  if (!profile) return;
  (void)profiles::check_profile(*profile);
  if (const auto written = profiles::studio_profile_json(profiles::normalise_profile(*profile))) {
    (void)profiles::parse_studio_profile(*written);
  }
}

// A peer that answers with the input's bytes, in pieces of 8 or 4,097 bytes as the fuzz target cuts them.
class ReplayedPeer final : public ptsl::Transport {
 public:
  explicit ReplayedPeer(std::string_view bytes) : bytes_(bytes) {}
  // What the link sends is dropped and reported as sent, so the replies don't depend on the
  // requests.
  std::expected<void, ptsl::PtslError> send(std::span<const std::uint8_t>, ptsl::Clock::time_point) override {
    return {};
  }
  std::expected<std::size_t, ptsl::PtslError> receive(std::span<std::uint8_t> into, ptsl::Clock::time_point) override {
    // Zero bytes stand for a peer with nothing more to say. The check also guards the look at
    // bytes_[0] below.
    if (bytes_.empty()) return std::size_t{0};
    // The next unread byte picks the size: odd gives 8, even gives 4,097. With 20 bytes left and
    // an odd one in front, 8 are handed over, and the ninth byte then decides the next piece.
    const std::size_t wanted = static_cast<std::uint8_t>(bytes_[0]) % 2 ? 8 : 4097;
    // The piece is also held to what is left and to the caller's buffer, so the copy can't run
    // past either.
    const std::size_t piece = std::min({bytes_.size(), into.size(), wanted});
    std::copy_n(bytes_.begin(), piece, into.begin());
    bytes_.remove_prefix(piece);
    return piece;
  }

 private:
  // A view into the replayed input, shortened from the front as pieces go out. The input has to
  // outlive the peer.
  std::string_view bytes_;
};

void replay_ptsl_wire(std::string_view input) {
  ReplayedPeer peer(input);
  ptsl::Http2Link link(peer, "127.0.0.1:31416");
  // A peer that sends nonsense may fail the opening, which is an accepted answer. The deadline is
  // five seconds from now, and each call below gets a fresh one.
  if (!link.open(ptsl::Clock::now() + std::chrono::seconds(5))) return;
  // Both calls share one link and one peer, so the second goes on with the bytes and the
  // connection state the first left behind.
  for (int call = 0; call < 2; ++call) {
    const auto reply = ptsl::ptsl_call(link, 55, nlohmann::json::object(), 2025, 10, "session",
                                       ptsl::Clock::now() + std::chrono::seconds(5));
    // Failing is fine, but the error must carry some text; an empty one fails the test.
    if (!reply) {
      EXPECT_FALSE(reply.error().empty()) << "a failed call without its sentence";
    }
  }
}

void replay_receipt(std::string_view input) {
  const auto receipt = delivery::parse_receipt(input);
  if (!receipt) return;
  // A receipt that was read is written in compact form and parsed again; the second result isn't
  // compared with the first.
  if (const auto text = json::write_compact(*receipt)) (void)delivery::parse_receipt(*text);
}

void replay_batch_record(std::string_view input) {
  const auto record = delivery::parse_batch_record(input);
  if (!record) return;
  if (const auto text = json::write_indented(*record)) (void)delivery::parse_batch_record(*text);
}

// A record read from a command's argument (the value under "request"), and written again.
template <class T>
void read_argument(std::string_view text) {
  auto tree = json::parse_tree(text);
  if (!tree) return;
  // The tree is moved into the payload, so it mustn't be used after this line.
  const json::Payload payload(std::move(*tree));
  if (auto value = json::read_arg<T>("fuzz", payload, "request")) (void)json::write_compact(*value);
}

// A record read from stored text or from a command's argument, and written again.
template <class T>
void read_record(std::string_view text, bool argument) {
  // With argument set, the text must be an object holding the record under "request"; otherwise
  // the text is the record itself.
  if (argument) return read_argument<T>(text);
  if (auto value = json::read_text<T>(text)) (void)json::write_compact(*value);
}

// The first byte chooses the record, and whether it comes as stored text or as an argument, as in the fuzz target.
void replay_json_records(std::string_view input) {
  if (input.empty()) return;
  // Has to match the number of cases in the switch below, counting the default as the last.
  constexpr int kRecords = 15;
  const std::string_view text = input.substr(1);
  const auto first = static_cast<std::uint8_t>(input[0]);
  // Of 30 values in a row, the lower 15 mean stored text and the upper 15 an argument, so both
  // halves reach the same records. Byte 5 gives a ProjectFile as text, since 5 % 30 is below 15;
  // byte 20 gives 20 % 15 = 5, the same record, as an argument.
  const bool argument = first % (2 * kRecords) >= kRecords;
  // Paths found inside a record are run through the path check as well, since they come from the
  // fuzzed bytes too.
  const auto inside = [](std::string_view path) { (void)metadata::safe_relative_path(path); };
  // Several records have a single way in and ignore the argument flag. For those, bytes 15 apart
  // lead to the same call.
  switch (first % kRecords) {
    case 0: read_record<std::vector<scan::Asset>>(text, argument); break;
    case 1: read_argument<stems::StemsRequest>(text); break;
    case 2: read_argument<session::BuildRequest>(text); break;
    case 3: (void)session::read_build_record(text); break;
    case 4:
      if (argument) {
        read_argument<tidy::TidyLog>(text);
      } else if (const auto log = tidy::read_tidy_journal(text)) {
        // Both ends of a move are resolved against a made-up root, so the resolver meets whatever
        // paths the journal holds.
        for (const auto& move : log->moves) {
          (void)tidy::resolve_in_folder("/folder/root", move.from);
          (void)tidy::resolve_in_folder("/folder/root", move.to);
        }
      }
      break;
    case 5: read_record<app::ProjectFile>(text, argument); break;
    case 6:
      if (const auto journal = metadata::read_journal(text)) {
        for (const auto& entry : journal->entries) inside(entry.rel_path);
      }
      break;
    case 7:
      if (const auto copies = metadata::read_copies_manifest(text)) {
        for (const auto& [relative, hash] : copies->files) inside(relative);
      }
      break;
    case 8: read_argument<metadata::WriteRequest>(text); break;
    case 9: read_record<metadata::TagWritePlan>(text, argument); break;
    case 10: read_argument<std::vector<metadata::TableFile>>(text); break;
    case 11: read_argument<std::optional<metadata::Template>>(text); break;
    case 12: read_record<analysis::OwnTags>(text, false); break;
    case 13: read_argument<fix::FixPlan>(text); break;
    default: read_argument<fix::FixOptions>(text); break;
  }
}

void replay_logo_images(std::string_view input) {
  (void)reports::read_png(input);
  (void)reports::read_jpeg_size(input);
  if (const auto logo = reports::sniff_logo(input, "logo.png")) {
    (void)reports::logo_pdf_image(*logo);
    (void)reports::logo_data_uri(*logo);
  }
  // Built by hand to get round sniff_logo: the bytes are labelled PNG whatever they are, so the
  // two converters also meet images the sniffer would have refused.
  const reports::Logo stored{"image/png", std::string(input), ""};
  (void)reports::logo_pdf_image(stored);
  (void)reports::logo_data_uri(stored);
}

// Every fuzz target, by its name in fuzz/ without "fuzz_", with the calls it makes.
const std::map<std::string, std::function<void(std::string_view)>, std::less<>>& targets() {
  // Built on the first call and kept until the program ends, so references into the map, such as
  // the one the replay test holds, stay valid.
  static const std::map<std::string, std::function<void(std::string_view)>, std::less<>> all{
      {"batch_record", replay_batch_record},
      {"delivery_spec", replay_delivery_spec},
      {"id3", replay_id3},
      {"json_records", replay_json_records},
      {"logo_images", replay_logo_images},
      {"midi", replay_midi},
      {"mp3_frames", replay_mp3_frames},
      {"mp4", replay_mp4},
      {"probe", replay_probe},
      {"receipt", replay_receipt},
      {"riff", replay_riff},
      {"rpp", replay_rpp},
      {"sniff_pcm", replay_sniff_pcm},
      {"studio_profile", replay_studio_profile},
      {"ptsl_wire", replay_ptsl_wire},
      {"template", replay_template},
      {"unpack", replay_unpack},
      {"vorbis", replay_vorbis},
      {"xml", replay_xml},
  };
  return all;
}

// The findings are kept in the source tree; VORN_SOURCE_DIR is set for this file in tests/CMakeLists.txt.
fs::path crashers() { return fs::path(VORN_SOURCE_DIR) / "tests" / "fixtures" / "crashers"; }

std::vector<std::string> target_names() {
  std::vector<std::string> names;
  for (const auto& [name, replay] : targets()) names.push_back(name);
  return names;
}

// The parameter is a target's name, which is also its folder's name under crashers.
class FuzzFindings : public ::testing::TestWithParam<std::string> {};

TEST_P(FuzzFindings, EveryKeptInputIsAnsweredOrRefused) {
  const fs::path folder = crashers() / GetParam();
  if (!fs::exists(folder)) return;  // nothing found for this target yet
  // The lookup can't miss, because the parameters are made from this same map's keys.
  const auto& replay = targets().find(GetParam())->second;
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    // A subfolder fails the test, as its contents wouldn't be replayed.
    ASSERT_TRUE(entry.is_regular_file()) << entry.path() << " is not a file";
    files.push_back(entry.path());
  }
  // A directory is listed in no fixed order; sorting replays the files in the same order on each
  // run.
  std::ranges::sort(files);
  for (const auto& file : files) {
    // Adds the file's name to a failure reported while it is replayed, as the reply check in
    // replay_ptsl_wire can do.
    SCOPED_TRACE(file.filename().string());
    replay(slurp(file));
  }
}

// Uses the target's name as the test's name, so one target can be run with a filter. GoogleTest
// allows just letters, digits and underscores there, and no two alike, which a new key in the map
// has to respect.
INSTANTIATE_TEST_SUITE_P(Targets, FuzzFindings, ::testing::ValuesIn(target_names()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

TEST(FuzzFindingFolders, EachIsNamedForAFuzzTargetReplayedHere) {
  // A misnamed folder would otherwise go unread.
  ASSERT_TRUE(fs::is_directory(crashers()));
  // Checks each entry three ways: it is a folder, the map knows its name, and a source file for
  // that fuzz target exists.
  for (const auto& entry : fs::directory_iterator(crashers())) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(entry.is_directory()) << name;
    EXPECT_TRUE(targets().contains(name)) << name << " is not a fuzz target replayed here";
    EXPECT_TRUE(fs::exists(fs::path(VORN_SOURCE_DIR) / "fuzz" / ("fuzz_" + name + ".cpp"))) << name;
  }
}

TEST(FuzzFindingFolders, EveryFuzzTargetIsReplayedHere) {
  std::set<std::string> sources;
  for (const auto& entry : fs::directory_iterator(fs::path(VORN_SOURCE_DIR) / "fuzz")) {
    const std::string name = entry.path().filename().string();
    // Strips 5 characters of prefix and 4 of suffix: "fuzz_id3.cpp" has 12, so substr(5, 3) leaves
    // "id3".
    if (name.starts_with("fuzz_") && name.ends_with(".cpp")) sources.insert(name.substr(5, name.size() - 9));
  }
  // Kept in a variable because begin and end have to come from the same vector.
  const auto names = target_names();
  // Comparing whole sets catches both slips: a fuzz source nobody replays, and a replay whose
  // source is gone.
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), sources);
}

}  // namespace
