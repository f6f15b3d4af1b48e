// Building a bounce in the stand-in Pro Tools: what is asked of it, in which order, and what the build answers.

#include "core/ptsl/build.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <thread>

#include <fmt/format.h>

#include "core/os/whole_file.hpp"
#include "tests/support/pt_stand_in.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::ptsl {
namespace {

namespace fs = std::filesystem;
using lexicon::TrackGroup;
using test::FakeProTools;
using test::PtAnswer;
using test::PtRequest;
using test::PtStandIn;

struct Part {
  std::string name;
  TrackGroup group;
  std::uint16_t channels = 1;
};

// A bounce folder holding one small file per track, and its manifest as the build reads it.
PtManifest bounce_of(const test::TempDir& dir, const std::vector<Part>& parts, std::uint32_t rate = 48000) {
  PtManifest manifest;
  manifest.session_name = "Mix";
  manifest.location = dir.path();
  manifest.sample_rate = rate;
  fs::create_directories(dir / "Audio Files");
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const fs::path file = dir.write(fmt::format("Audio Files/{:02}.wav", i + 1), "RIFF....WAVE");
    manifest.tracks.push_back({parts[i].name, file, 48000 * i, parts[i].channels, parts[i].group});
  }
  return manifest;
}

struct Build {
  FakeProTools fake;
  PtStandIn server{std::ref(fake)};
  std::vector<nlohmann::json> steps;
  std::atomic<bool> stop{false};
  std::function<void(const nlohmann::json&)> on_step;
  TimeLimits limits;

  Result<PtBuildResult> run(const PtManifest& manifest, std::optional<fs::path> template_path = std::nullopt) {
    auto connection = pt_connect(server.address(), limits, &stop);
    if (!connection) return std::unexpected(connection.error());
    const auto channel = [this](std::string_view text) {
      steps.push_back(nlohmann::json::parse(text));
      if (on_step) on_step(steps.back());
      return true;
    };
    return protools_build_session(**connection, {manifest, std::move(template_path), channel, stop});
  }
  // The requests after connecting (registration and version read).
  std::vector<PtRequest> build_requests() const {
    auto all = server.requests();
    return {all.begin() + std::min<std::ptrdiff_t>(2, std::ssize(all)), all.end()};
  }
  std::vector<std::uint8_t> build_commands() const {
    std::vector<std::uint8_t> ids;
    for (const auto& request : build_requests()) ids.push_back(request.command);
    return ids;
  }
};

std::string error_of(const Result<PtBuildResult>& result) {
  return result ? "built" : core_error_message(result.error());
}

TEST(ProToolsBuild, MakesFoldersTracksClipsAndColoursInOrder) {
  test::TempDir dir;
  Build build;
  const auto manifest = bounce_of(dir, {{"Kick", TrackGroup::Drums},
                                        {"Snare", TrackGroup::Drums, 2},
                                        {"Bass", TrackGroup::Bass},
                                        {"Tom", TrackGroup::Drums}});
  const auto result = build.run(manifest);
  ASSERT_TRUE(result) << error_of(result);

  EXPECT_EQ(build.build_commands(),
            (std::vector<std::uint8_t>{42, 13, 0, 43, 156, 72, 72, 72, 72, 72, 123, 124, 124, 124, 124, 153, 153, 18}));
  const auto requests = build.build_requests();
  const auto& session = requests[2].body;
  EXPECT_EQ(session["session_name"], "Mix");
  EXPECT_EQ(session["session_location"], dir.path().string());
  EXPECT_EQ(session["sample_rate"], "SR_48000");
  EXPECT_EQ(session["bit_depth"], "Bit24");
  EXPECT_EQ(session["create_from_template"], false);
  EXPECT_FALSE(session.contains("template_name"));

  // One part folder for the two neighbouring drums, the tracks inside it, the lone ones last without an anchor.
  EXPECT_EQ(requests[5].body["track_type"], "TT_RoutingFolder");
  EXPECT_EQ(requests[5].body["track_name"], "Drums");
  const std::tuple<std::string, std::string, std::optional<std::string>> tracks[] = {{"Kick", "TF_Mono", "Drums"},
                                                                                     {"Snare", "TF_Stereo", "Drums"},
                                                                                     {"Bass", "TF_Mono", std::nullopt},
                                                                                     {"Tom", "TF_Mono", std::nullopt}};
  for (std::size_t i = 0; i < 4; ++i) {
    const auto& body = requests[6 + i].body;
    const auto& [name, format, anchor] = tracks[i];
    EXPECT_EQ(body["track_name"], name);
    EXPECT_EQ(body["track_type"], "TT_Audio");
    EXPECT_EQ(body["track_format"], format);
    EXPECT_EQ(body["insertion_point_position"], "TIPoint_Last");
    EXPECT_EQ(body.contains("insertion_point_track_name")
                  ? std::optional(body["insertion_point_track_name"].get<std::string>())
                  : std::nullopt,
              anchor);
  }
  // The stand-in numbers what it makes: the folder id-1, the tracks id-2 to id-5, then the clips.
  const auto& import = requests[10].body;
  EXPECT_EQ(import["file_list"].size(), 4u);
  EXPECT_EQ(import["file_list"][1], manifest.tracks[1].path.string());
  EXPECT_EQ(import["audio_operations"], "CopyAudio");
  EXPECT_EQ(import["destination_path"], (dir.path() / "Mix" / "Audio Files").string());
  for (std::size_t i = 0; i < 4; ++i) {
    const auto& place = requests[11 + i].body;
    EXPECT_EQ(place["dst_track_id"], fmt::format("id-{}", i + 2));
    EXPECT_EQ(place["dst_location_data"]["location"]["location"], std::to_string(48000 * i));
    EXPECT_EQ(place["src_clips"].size(), 1u);
  }
  // One colour request per group, the part folder's id with its tracks'.
  EXPECT_EQ(requests[15].body["track_ids"], nlohmann::json({"id-1", "id-2", "id-3", "id-5"}));
  EXPECT_EQ(requests[16].body["track_ids"], nlohmann::json({"id-4"}));
  EXPECT_EQ(requests[11].body["clip_instance_attributes"]["color_index"], requests[15].body["color_index"]);

  EXPECT_EQ(result->tier, CapabilityTier::Full);
  EXPECT_EQ(result->version, "2025.10");
  EXPECT_EQ(result->tracks, 4u);
  EXPECT_EQ(result->session_path, (dir.path() / "Mix" / "Mix.ptx").string());
  EXPECT_TRUE(result->notes.empty());

  std::vector<std::string> whats;
  for (std::size_t i = 0; i < build.steps.size(); ++i) {
    EXPECT_EQ(build.steps[i]["type"], "step");
    EXPECT_EQ(build.steps[i]["done"], i + 1);
    EXPECT_EQ(build.steps[i]["total"], 8);
    whats.push_back(build.steps[i]["what"]);
  }
  EXPECT_EQ(whats, (std::vector<std::string>{"Creating the session", "Adding Kick", "Adding Snare", "Adding Bass",
                                             "Adding Tom", "Importing the audio", "Saving the session"}));
}

TEST(ProToolsBuild, BelowFoldersImportsEachFileOntoANewTrackAndNamesIt) {
  test::TempDir dir;
  Build build;
  build.fake.version = 2024;
  build.fake.minor = 3;
  // The template's own track is there before the first import.
  build.fake.tracks.push_back({"own", "Click", "TT_Audio"});
  const auto manifest = bounce_of(dir, {{"Kick/Snare: Room", TrackGroup::Drums}, {"Bass", TrackGroup::Bass}});
  build.fake.intercept = [&](const PtRequest& request) -> std::optional<PtAnswer> {
    // Only the second file fails to import.
    if (request.command == 2 && request.body["audio_data"]["file_list"][0] == manifest.tracks[1].path.string()) {
      return PtAnswer{7, "", R"({"command_error_message":"File not found"})", {}};
    }
    return std::nullopt;
  };
  const auto result = build.run(manifest);
  ASSERT_TRUE(result) << error_of(result);
  EXPECT_EQ(build.build_commands(), (std::vector<std::uint8_t>{42, 13, 0, 43, 3, 2, 3, 8, 3, 2, 18}));
  const auto requests = build.build_requests();
  const auto& audio = requests[5].body["audio_data"];
  EXPECT_EQ(audio["audio_destination"], "MD_NewTrack");
  EXPECT_EQ(audio["location_data"]["location"]["location"], "0");
  EXPECT_EQ(audio["location_data"]["location"]["time_type"], "TLType_Samples");
  EXPECT_EQ(requests[7].body,
            nlohmann::json({{"track_id", "id-1"}, {"current_name", "01"}, {"new_name", "Kick-Snare- Room"}}));
  EXPECT_EQ(build.fake.tracks[0].name, "Click");
  EXPECT_EQ(result->tier, CapabilityTier::Basic);
  // The failed import made no track.
  EXPECT_EQ(result->tracks, 1u);
  EXPECT_EQ(result->notes,
            (std::vector<std::string>{"Pro Tools didn't import 1 file: Bass (File not found (status 7)).",
                                      "Pro Tools 2024.03 can't make folder tracks or set colours from outside, so the "
                                      "tracks are in order without part folders or colours. Pro Tools 2025.10 or "
                                      "later does all of it."}));
}

// Below 2025.06, a build where no file went in is no session built: it is neither saved nor answered as one.
TEST(ProToolsBuild, BelowFoldersABuildWhereEveryImportFailsSaysSoAndSavesNothing) {
  test::TempDir dir;
  Build build;
  build.fake.version = 2023;
  build.fake.minor = 3;
  build.fake.intercept = [&](const PtRequest& request) -> std::optional<PtAnswer> {
    if (request.command == 2) return PtAnswer{7, "", R"({"command_error_message":"File not found"})", {}};
    return std::nullopt;
  };
  const auto result = build.run(bounce_of(dir, {{"Kick", TrackGroup::Drums}, {"Bass", TrackGroup::Bass}}));
  EXPECT_EQ(error_of(result),
            "Pro Tools didn't import any of the files: Kick (File not found (status 7)), Bass (File "
            "not found (status 7)).");
  EXPECT_EQ(build.build_commands(), (std::vector<std::uint8_t>{42, 13, 0, 43, 3, 2, 3, 2}));
}

TEST(ProToolsBuild, AFailedTrackListBeforeAnImportRenamesNothing) {
  test::TempDir dir;
  Build build;
  build.fake.version = 2024;
  build.fake.minor = 3;
  build.fake.tracks.push_back({"own", "Click", "TT_Audio"});
  int lists = 0;
  build.fake.intercept = [&](const PtRequest& request) -> std::optional<PtAnswer> {
    if (request.command == 3 && ++lists == 1) return PtAnswer{4, "", "", {}};
    return std::nullopt;
  };
  const auto result = build.run(bounce_of(dir, {{"Kick", TrackGroup::Drums}}));
  ASSERT_TRUE(result) << error_of(result);
  EXPECT_EQ(build.build_commands(), (std::vector<std::uint8_t>{42, 13, 0, 43, 3, 2, 18}));
  EXPECT_EQ(build.fake.tracks[0].name, "Click");
}

TEST(ProToolsBuild, StopsBeforeAnyRequestOrAfterItsCheckWithItsSentence) {
  struct Case {
    std::int32_t version;
    std::int32_t minor;
    std::string open_session;
    std::uint32_t rate;
    std::vector<std::uint8_t> commands;
    std::size_t steps;
    std::string sentence;
  };
  const Case cases[] = {
      {2023,
       2,
       "",
       48000,
       {},
       0,
       "This Pro Tools (2023.02) is too old for Vorn to drive: it needs 2023.03 or later. Open the .aaf in the bounce "
       "folder instead."},
      {2022,
       12,
       "",
       48000,
       {},
       0,
       "This Pro Tools (2022.12) is too old for Vorn to drive: it needs 2023.03 or later. Open the .aaf in the bounce "
       "folder instead."},
      {2025,
       10,
       "Film",
       48000,
       {42},
       0,
       "Pro Tools has the session \"Film\" open. Save and close it (File \u203a Close Session), then try again. Vorn "
       "never closes a session for you."},
      {2025,
       10,
       "",
       22050,
       {42, 13},
       1,
       "Pro Tools sessions can't run at 22050 Hz. Bounce at 44.1, 48, 88.2, 96, 176.4 or 192 kHz."},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    Build build;
    build.fake.version = c.version;
    build.fake.minor = c.minor;
    build.fake.open_session = c.open_session;
    const auto result = build.run(bounce_of(dir, {{"Kick", TrackGroup::Drums}}, c.rate));
    EXPECT_EQ(error_of(result), c.sentence);
    EXPECT_EQ(build.build_commands(), c.commands) << c.sentence;
    EXPECT_EQ(build.steps.size(), c.steps) << c.sentence;
    EXPECT_FALSE(fs::exists(dir / "Mix"));
  }
}

TEST(ProToolsBuild, ARefusedStepStopsTheBuildWithWhatProToolsCouldNotDo) {
  const std::string refused = "Pro Tools refused it without saying why (status 4)";
  const std::pair<std::uint8_t, std::string> cases[] = {
      {13, "Pro Tools isn't ready (" + refused + "). Close any open dialog in Pro Tools, then try again."},
      {0, "Pro Tools couldn't create the session: " + refused},
      {72, "Pro Tools couldn't create a track: " + refused},
      {123, "Pro Tools couldn't import the audio: " + refused},
      {124, "Pro Tools couldn't place a clip: " + refused},
      {18, "Pro Tools couldn't save the session: " + refused},
  };
  for (const auto& [command, sentence] : cases) {
    test::TempDir dir;
    Build build;
    build.fake.fail[command] = PtAnswer{4, "", "", {}};
    const auto result = build.run(bounce_of(dir, {{"Kick", TrackGroup::Drums}, {"Snare", TrackGroup::Drums}}));
    EXPECT_EQ(error_of(result), sentence);
    const auto commands = build.build_commands();
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.back(), command) << sentence;
  }
}

TEST(ProToolsBuild, RequestsWithAFallbackLetTheBuildGoOn) {
  test::TempDir dir;
  Build build;
  for (const std::uint8_t command : {42, 43, 156, 153}) build.fake.fail[command] = PtAnswer{4, "", "", {}};
  const auto result = build.run(bounce_of(dir, {{"Kick", TrackGroup::Drums}}));
  ASSERT_TRUE(result) << error_of(result);
  EXPECT_EQ(result->session_path, (dir.path() / "Mix" / "Mix.ptx").string());
  // Without a palette nothing is coloured: neither the clip nor the track.
  EXPECT_EQ(build.build_commands(), (std::vector<std::uint8_t>{42, 13, 0, 43, 156, 72, 123, 124, 18}));
  EXPECT_FALSE(build.build_requests()[7].body.contains("clip_instance_attributes"));
  EXPECT_EQ(result->notes,
            (std::vector<std::string>{"Pro Tools didn't give Vorn its track colours (Pro Tools refused it "
                                      "without saying why (status 4)), so the tracks aren't coloured. "
                                      "The report lists each part's colour."}));
}

TEST(ProToolsBuild, AFailedColourRequestIsANote) {
  test::TempDir dir;
  Build build;
  build.fake.fail[153] = PtAnswer{7, "", R"({"command_error_type":133})", {}};
  const auto result = build.run(bounce_of(dir, {{"Kick", TrackGroup::Drums}, {"Bass", TrackGroup::Bass}}));
  ASSERT_TRUE(result) << error_of(result);
  EXPECT_EQ(result->notes,
            (std::vector<std::string>{"Pro Tools didn't colour the Drums tracks (this Pro Tools version can't do this "
                                      "(PT_UnsupportedCommand) (status 7)).",
                                      "Pro Tools didn't colour the Bass tracks (this Pro Tools version can't do this "
                                      "(PT_UnsupportedCommand) (status 7))."}));
}

// Pro Tools 2025.10 was said to colour the tracks; when it gives no colour Vorn can use, the build says so.
TEST(ProToolsBuild, NoUsableColoursFromProToolsIsANote) {
  const std::string rest = ", so the tracks aren't coloured. The report lists each part's colour.";
  struct Case {
    std::string what;
    PtAnswer palette;
    std::string note;
  };
  const Case cases[] = {
      {"refused", PtAnswer{7, "", R"({"command_error_type":133})", {}},
       "Pro Tools didn't give Vorn its track colours (this Pro Tools version can't do this (PT_UnsupportedCommand) "
       "(status 7))" +
           rest},
      {"no list", test::answer_json(nlohmann::json::object()), "Pro Tools didn't give Vorn its track colours" + rest},
      {"nothing readable", test::answer_json({{"color_list", {"rgb(255,0,0)", 7, nullptr}}}),
       "Pro Tools didn't give Vorn its track colours" + rest},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    Build build;
    build.fake.fail[156] = c.palette;
    const auto result = build.run(bounce_of(dir, {{"Kick", TrackGroup::Drums}, {"Bass", TrackGroup::Bass}}));
    ASSERT_TRUE(result) << c.what << ": " << error_of(result);
    EXPECT_EQ(result->notes, std::vector<std::string>{c.note}) << c.what;
    const auto commands = build.build_commands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), 153), 0) << c.what;
  }
  // One usable colour is enough to colour every group, and nothing is said.
  test::TempDir dir;
  Build build;
  build.fake.palette = {"nonsense", "#336699"};
  const auto result = build.run(bounce_of(dir, {{"Kick", TrackGroup::Drums}}));
  ASSERT_TRUE(result) << error_of(result);
  EXPECT_TRUE(result->notes.empty());
}

TEST(ProToolsBuild, TellsWhatItCannotDoWithTheBounceItIsGiven) {
  {
    test::TempDir dir;
    Build build;
    auto manifest = bounce_of(dir, {{"Kick", TrackGroup::Drums}, {"Surround", TrackGroup::Fx, 5}});
    EXPECT_EQ(error_of(build.run(manifest)), "Pro Tools has no track for a 5-channel file (Surround).");
    EXPECT_EQ(build.steps.back()["what"], "Adding Surround");
  }
  {
    test::TempDir dir;
    Build build;
    auto manifest = bounce_of(dir, {{"Kick", TrackGroup::Drums}});
    fs::remove(manifest.tracks[0].path);
    EXPECT_EQ(error_of(build.run(manifest)),
              fmt::format("The bounced file {} isn't there any more. Bounce the session again.",
                          manifest.tracks[0].path.string()));
    EXPECT_TRUE(build.build_commands().empty());
  }
}

TEST(ProToolsBuild, NamesTheSessionAfterTheFirstFreeNameAndKeepsTheBitDepth) {
  test::TempDir dir;
  fs::create_directories(dir / "Mix");
  dir.write("Mix 2", "a file counts too");
  Build build;
  build.fake.version = 2025;
  build.fake.minor = 6;
  auto manifest = bounce_of(dir, {{"Kick", TrackGroup::Drums}});
  manifest.bits = 32;
  manifest.is_float = true;
  const auto result = build.run(manifest);
  ASSERT_TRUE(result) << error_of(result);
  const auto requests = build.build_requests();
  EXPECT_EQ(requests[2].body["session_name"], "Mix 3");
  EXPECT_EQ(requests[2].body["bit_depth"], "Bit32Float");
  EXPECT_EQ(result->tier, CapabilityTier::Folders);
  EXPECT_EQ(result->notes, (std::vector<std::string>{"Pro Tools 2025.06 can't set track colours from outside; "
                                                     "2025.10 or later can. The report lists each part's colour."}));
  // No palette is asked for below 2025.10.
  EXPECT_EQ(build.build_commands(), (std::vector<std::uint8_t>{42, 13, 0, 43, 72, 123, 124, 18}));
}

TEST(ProToolsBuild, OpensACopyOfASessionTemplateAndPlacesTracksAfterItsAux) {
  test::TempDir dir;
  test::TempDir templates;
  const fs::path session_template = templates.write("Big Band.PTX", "template bytes");
  Build build;
  build.fake.template_rate = "SR_44100";
  build.fake.tracks = {{"t-aux", "Drum Bus", "TT_Aux"}, {"t-folder", "Keys", "TT_RoutingFolder"}};
  const auto manifest =
      bounce_of(dir, {{"Kick", TrackGroup::Drums}, {"Snare", TrackGroup::Drums}, {"Piano", TrackGroup::Keys}});
  const auto result = build.run(manifest, session_template);
  ASSERT_TRUE(result) << error_of(result);
  const fs::path copy = dir / "Mix" / "Mix.ptx";
  EXPECT_EQ(os::read_whole_file(copy, 1000).value_or(""), "template bytes");
  EXPECT_EQ(build.build_commands(),
            (std::vector<std::uint8_t>{42, 13, 1, 43, 35, 3, 156, 72, 72, 72, 123, 124, 124, 124, 153, 153, 18}));
  const auto requests = build.build_requests();
  EXPECT_EQ(requests[2].body,
            nlohmann::json({{"session_path", copy.string()}, {"behavior_options", nlohmann::json::object()}}));
  EXPECT_EQ(requests[7].body["insertion_point_position"], "TIPoint_After");
  EXPECT_EQ(requests[7].body["insertion_point_track_name"], "Drum Bus");
  EXPECT_EQ(requests[8].body["insertion_point_track_name"], "Kick");
  EXPECT_EQ(requests[9].body["insertion_point_position"], "TIPoint_Last");
  EXPECT_EQ(requests[9].body["insertion_point_track_name"], "Keys");
  EXPECT_EQ(requests[10].body["audio_operations"], "ConvertAudio");
  EXPECT_EQ(result->notes,
            (std::vector<std::string>{
                "Your template runs at 44.1 kHz and the bounce at 48 kHz, so Pro Tools converted the audio as it came "
                "in. Bounce at the template's rate to skip that.",
                "The Drums tracks are next to your template's \"Drum Bus\" aux. Pro Tools doesn't let Vorn read which "
                "bus feeds it, so set their outputs to that bus."}));
}

// The session folder and its copy of the template are the build's own: a copy that fails part-way (the template
// can't be read) or one Pro Tools refuses to open goes with its folder, and the next build takes the name again.
TEST(ProToolsBuild, ACopiedTemplateThatFailsLeavesNoSessionFolder) {
  struct Case {
    const char* what;
    bool readable;  // the template reads to its end
    bool opens;     // Pro Tools opens the copy
  };
  for (const Case c : {Case{"unreadable template", false, true}, Case{"refused open", true, false}}) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    test::TempDir templates;
    fs::path session_template = templates.write("Band.ptx", "template bytes");
    if (!c.readable) {
      // Reading this process's memory from address 0 fails with an I/O error.
      session_template = templates / "Broken.ptx";
      fs::create_symlink("/proc/self/mem", session_template);
    }
    Build build;
    if (!c.opens) build.fake.fail[1] = PtAnswer{7, "", R"({"command_error_type":102})", {}};
    const auto manifest = bounce_of(dir, {{"Kick", TrackGroup::Drums}});
    const auto result = build.run(manifest, session_template);
    ASSERT_FALSE(result);
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "Mix"))) << error_of(result);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir.path())) left.push_back(entry.path().filename().string());
    std::ranges::sort(left);
    EXPECT_EQ(left, (std::vector<std::string>{"Audio Files"}));
  }
}

// Pro Tools may be opening the copy when the build stops waiting for its answer, at its time limit or at a Stop:
// the copy stays, and the sentence says where. Only Pro Tools' own no, or a request never sent, takes it away.
TEST(ProToolsBuild, ATemplateCopyProToolsMayHaveOpenStaysWhereItWasSent) {
  using namespace std::chrono_literals;
  enum class Ending : std::uint8_t { Refused, WaitingForTheUser, TimeLimit, StopWhileOpening, StopBeforeAsking };
  struct Case {
    Ending ending;
    bool kept;
    const char* sentence;  // "{}" is the copy's path
  };
  const Case cases[] = {
      {Ending::Refused, false,
       "Pro Tools couldn't open the template copy: Pro Tools refused it without saying why (status 4)"},
      {Ending::WaitingForTheUser, true,
       "Pro Tools couldn't open the template copy: Pro Tools is waiting for you to answer a window in it (a licence, "
       "sign-in or permission question) (status 5). The copy stays at {}, since Pro Tools may have it open."},
      {Ending::TimeLimit, true,
       "Pro Tools couldn't open the template copy: Pro Tools didn't answer in time. The copy stays at {}, since Pro "
       "Tools may have it open."},
      {Ending::StopWhileOpening, true,
       "The Pro Tools build was stopped while Pro Tools was opening the copy of your template, so no tracks were "
       "added. The copy stays at {}, since Pro Tools may have it open."},
      {Ending::StopBeforeAsking, false, "The Pro Tools build was stopped before it began: nothing was made."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.ending));
    test::TempDir dir;
    test::TempDir templates;
    const fs::path session_template = templates.write("Band.ptx", "template bytes");
    const fs::path copy = dir / "Mix" / "Mix.ptx";
    Build build;
    build.limits.working = 300ms;
    // What the copy held while Pro Tools had the request in hand.
    std::string seen_by_pro_tools;
    build.fake.intercept = [&](const PtRequest& request) -> std::optional<PtAnswer> {
      if (request.command != 1) return std::nullopt;
      seen_by_pro_tools = os::read_whole_file(copy, 1000).value_or("");
      switch (c.ending) {
        case Ending::Refused: return PtAnswer{4, "", "", {}};
        case Ending::WaitingForTheUser: return PtAnswer{5, "", "", {}};
        case Ending::StopWhileOpening: build.stop = true; [[fallthrough]];
        case Ending::TimeLimit: std::this_thread::sleep_for(1s); return std::nullopt;
        case Ending::StopBeforeAsking: return std::nullopt;
      }
      return std::nullopt;
    };
    if (c.ending == Ending::StopBeforeAsking) {
      build.on_step = [&](const nlohmann::json& step) {
        if (step["what"] == "Creating the session") build.stop = true;
      };
    }
    const auto result = build.run(bounce_of(dir, {{"Kick", TrackGroup::Drums}}), session_template);
    EXPECT_EQ(error_of(result), fmt::format(fmt::runtime(c.sentence), copy.string()));
    EXPECT_EQ(build.build_commands().back(), c.ending == Ending::StopBeforeAsking ? 13 : 1);
    if (c.ending != Ending::StopBeforeAsking) EXPECT_EQ(seen_by_pro_tools, "template bytes");
    if (c.kept) {
      EXPECT_EQ(os::read_whole_file(copy, 1000).value_or(""), "template bytes");
    } else {
      EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "Mix")));
    }
  }
}

TEST(ProToolsBuild, NamesALibraryTemplateByItsGroupAndName) {
  test::TempDir dir;
  Build build;
  const auto result =
      build.run(bounce_of(dir, {{"Kick", TrackGroup::Drums}}), fs::path("/Session Templates/Scoring/Orchestra.ptxt"));
  ASSERT_TRUE(result) << error_of(result);
  const auto requests = build.build_requests();
  const auto& session = requests[2].body;
  EXPECT_EQ(session["create_from_template"], true);
  EXPECT_EQ(session["template_group"], "Scoring");
  EXPECT_EQ(session["template_name"], "Orchestra");

  build.fake.fail[0] = PtAnswer{7, "", R"({"command_error_type":102})", {}};
  EXPECT_EQ(error_of(build.run(bounce_of(dir, {{"Kick", TrackGroup::Drums}}), fs::path("/x/Scoring/Orchestra.ptxt"))),
            "Pro Tools couldn't use the template \"Orchestra\" (PT_NoTemplate (status 7)). Pro Tools templates have "
            "to be in its Session Templates folder; or choose a session (.ptx) as the template.");
}

TEST(ProToolsBuild, AStopEndsTheBuildBetweenStepsAndSendsNothingMore) {
  test::TempDir dir;
  Build build;
  build.on_step = [&](const nlohmann::json& step) {
    if (step["what"] == "Adding Snare") build.stop = true;
  };
  const auto result = build.run(bounce_of(dir, {{"Kick", TrackGroup::Drums}, {"Snare", TrackGroup::Bass}}));
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().is<error::Cancelled>());
  EXPECT_EQ(build.build_commands(), (std::vector<std::uint8_t>{42, 13, 0, 43, 156, 72}));
}

TEST(ProToolsBuildTexts, RatesAndNames) {
  EXPECT_EQ(rate_khz_text(44100), "44.1 kHz");
  EXPECT_EQ(rate_khz_text(48000), "48 kHz");
  EXPECT_EQ(rate_khz_text(176400), "176.4 kHz");
  EXPECT_EQ(rate_from_pt_text("SR_48000"), 48000u);
  EXPECT_EQ(rate_from_pt_text("96000"), 96000u);
  EXPECT_EQ(rate_from_pt_text("SR_"), std::nullopt);
  EXPECT_EQ(rate_from_pt_text("SR_4294967296"), std::nullopt);
  EXPECT_EQ(rate_from_pt_text("SR_48k"), std::nullopt);
}

}  // namespace
}  // namespace vorn::ptsl
