/*
 * Runs import_dawproject on a folder laid out as unpacking leaves it and checks what comes back,
 * the mix and the references it refused, along with the copy of the mix kept in the folder. Most
 * tests write a project.xml through the fixture's import and compare the answer, which is an
 * error, a success holding nothing, or a success holding the import. The last tests go past the
 * limits on elements, named files and size, and check that a refusal leaves no mix file behind.
 */
#include "core/review/dawproject_import.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/review/unpack.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/zips.hpp"

namespace vorn::review {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// A project as a DAW saves it: a master, a folder track with a group bus holding a kick, a vocal sending to a
// reverb return, a MIDI track, and an arrangement naming the audio (some of it from elsewhere on the sender's
// disk).
constexpr std::string_view kProject = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Project version="1.0">
  <Application name="Some DAW" version="5.0"/>
  <Transport>
    <Tempo id="tempo" unit="bpm" value="96.5"/>
  </Transport>
  <Structure>
    <Track id="tf" contentType="tracks" name="Drums" color="#112233">
      <Channel id="cbus" role="submix" destination="cmaster" solo="false">
        <Mute id="cbus_m" value="false"/>
        <Volume id="cbus_v" unit="linear" value="0.5"/>
      </Channel>
      <Track id="t1" contentType="audio" name="Kick" color="#ff0000">
        <Channel id="c1" role="regular" destination="cbus" solo="true">
          <Devices>
            <Compressor deviceName="Comp" deviceVendor="Maker"><Enabled value="false"/><Threshold unit="decibel" value="-18"/><Ratio value="4"/><Attack unit="seconds" value="0.01"/></Compressor>
            <Vst3Plugin deviceName=""><State path="plugins/kick.vstpreset"/></Vst3Plugin>
            <ClapPlugin deviceName="Far"><State path="/Users/sender/presets/x.clap"/></ClapPlugin>
          </Devices>
          <Mute id="c1_m" value="true"/>
          <Pan id="c1_p" unit="normalized" min="0" max="1" value="0.25"/>
          <Volume id="c1_v" unit="linear" value="2.0"/>
        </Channel>
      </Track>
    </Track>
    <Track id="t2" contentType="audio" name="Vox">
      <Channel id="c2" role="regular" destination="cmaster">
        <Pan id="c2_p" unit="normalized" value="1"/>
        <Sends>
          <Send destination="crev" type="pre"><Enable value="false"/><Volume unit="linear" value="0.25"/></Send>
          <Send destination="nowhere" type="post"/>
        </Sends>
        <Volume id="c2_v" unit="linear" value="0"/>
      </Channel>
    </Track>
    <Track id="tm" contentType="notes" name="Keys"><Channel id="cm" role="regular"/></Track>
    <Track id="tr" contentType="audio" name="Reverb"><Channel id="crev" role="effect" destination="cmaster"/></Track>
    <Track id="tmaster" contentType="audio" name="Master">
      <Channel id="cmaster" role="master"><Volume id="cmaster_v" unit="decibel" value="-1.25"/></Channel>
    </Track>
  </Structure>
  <Arrangement id="arr">
    <Lanes timeUnit="seconds">
      <Lanes track="t1"><Clips><Clip><Audio><File path="audio/kick.wav"/></Audio></Clip></Clips></Lanes>
      <Lanes track="t2"><Clips>
        <Clip><Audio><File path="audio/vox.wav"/></Audio></Clip>
        <Clip><Audio><File path="/Users/sender/Desktop/vox-take2.wav" external="true"/></Audio></Clip>
        <Clip><Audio><File path="../outside.wav"/></Audio></Clip>
        <Clip><Audio><File path="audio/missing.wav"/></Audio></Clip>
      </Clips></Lanes>
      <Lanes track="t2"><Points><Target parameter="c2_v"/><RealPoint time="0" value="0"/><RealPoint time="1" value="1"/></Points></Lanes>
      <Lanes track="tvideo"><Clips><Clip><Video><File path="C:\Video\film.mov" external="true"/></Video></Clip></Clips></Lanes>
    </Lanes>
  </Arrangement>
</Project>
)";

// GoogleTest builds a new fixture for each test, so no test sees another's folder. The kick, the
// vocal and the preset are the files the project can reach; its other references must end up
// refused.
class DawprojectImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = dir_ / "Imports" / "Song";
    fs::create_directories(folder_ / "audio");
    fs::create_directories(folder_ / "plugins");
    dir_.write("Imports/Song/audio/kick.wav", "kick");
    dir_.write("Imports/Song/audio/vox.wav", "vox");
    dir_.write("Imports/Song/plugins/kick.vstpreset", "state");
    dir_.write("outside.wav", "not part of the project");
  }

  Result<std::optional<DawprojectImport>> import(std::string_view project) {
    // Replaces the project file of an earlier call, so one test can import several in turn. The
    // fixture makes no Song.dawproject: the contents come from the folder, and the path gives the
    // mix its source name.
    dir_.write("Imports/Song/project.xml", project);
    return import_dawproject(folder_, dir_ / "Song.dawproject");
  }

  TempDir dir_;
  fs::path folder_;
};

TEST_F(DawprojectImportTest, ReadsLevelsPansMutesAndRouting) {
  auto imported = import(kProject);
  ASSERT_TRUE(imported.has_value()) << core_error_message(imported.error());
  ASSERT_TRUE(imported->has_value());
  const Mix& mix = (*imported)->mix;
  EXPECT_EQ(mix.source, "Song.dawproject");
  EXPECT_EQ(mix.tempo, 96.5f);

  // Just t1 and t2 become tracks. The folder's submix channel and the reverb's effect channel
  // become buses, the master has its own place, and the notes track is in neither list.
  ASSERT_EQ(mix.tracks.size(), 2u);
  const TrackMix& kick = mix.tracks[0];
  EXPECT_EQ(kick.id, "t1");
  EXPECT_EQ(kick.name, "Kick");
  EXPECT_EQ(kick.color, "#ff0000");
  EXPECT_EQ(kick.files, (std::vector<std::string>{"audio/kick.wav"}));
  // Levels are 20 × log10 of the linear gain, rounded to one decimal: 2.0 gives 6.02, kept as 6.0,
  // and the bus at 0.5 gives -6.0.
  EXPECT_EQ(kick.channel.volume_db, 6.0f);  // linear 2.0
  // A pan from 0 to 1 is stretched to -1 to 1: 0.25 × 2 - 1 = -0.5.
  EXPECT_EQ(kick.channel.pan, -0.5f);
  EXPECT_TRUE(kick.channel.mute);
  EXPECT_TRUE(kick.channel.solo);
  EXPECT_EQ(kick.channel.output, "cbus");
  EXPECT_FALSE(kick.channel.automated);

  const TrackMix& vox = mix.tracks[1];
  EXPECT_EQ(vox.files, (std::vector<std::string>{"audio/vox.wav"}));
  // Zero has no finite logarithm, so silence is held at a floor of -144 dB.
  EXPECT_EQ(vox.channel.volume_db, -144.0f);  // a fader at zero gain
  EXPECT_EQ(vox.channel.pan, 1.0f);
  EXPECT_FALSE(vox.channel.mute);
  EXPECT_FALSE(vox.channel.output.has_value()) << "the master is the default output";
  // A gain of 0.25 gives -12.04, kept as -12.0; the "pre" type and the disabled switch give true
  // and false. The send to "nowhere" is dropped, as no channel has that id.
  EXPECT_EQ(vox.channel.sends, (std::vector<SendMix>{{"crev", -12.0f, true, false}}));
  // The arrangement holds points that target c2_v, the id of this channel's volume, and that marks
  // it as automated. Kick has no such points.
  EXPECT_TRUE(vox.channel.automated);

  ASSERT_EQ(mix.buses.size(), 2u);
  EXPECT_EQ(mix.buses[0].id, "cbus");
  EXPECT_EQ(mix.buses[0].name, "Drums");
  EXPECT_EQ(mix.buses[0].role, "submix");
  EXPECT_EQ(mix.buses[0].channel.volume_db, -6.0f);
  EXPECT_EQ(mix.buses[1].id, "crev");
  EXPECT_EQ(mix.buses[1].role, "effect");
  // This level is already in decibels and is just rounded: -1.25 becomes -1.3, the half going away
  // from zero.
  EXPECT_EQ(mix.master.volume_db, -1.3f);
}

TEST_F(DawprojectImportTest, KeepsDevicesAsWrittenWithStateOnlyFromInside) {
  auto imported = import(kProject);
  ASSERT_TRUE(imported.has_value() && imported->has_value());
  const auto& devices = (*imported)->mix.tracks.at(0).channel.devices;
  ASSERT_EQ(devices.size(), 3u);
  EXPECT_EQ(devices[0].kind, "Compressor");
  EXPECT_EQ(devices[0].name, "Comp");
  EXPECT_EQ(devices[0].vendor, "Maker");
  EXPECT_FALSE(devices[0].enabled);
  // The summary uses readable units: 0.01 seconds becomes 10 ms and a ratio of 4 becomes 4.0:1.
  EXPECT_EQ(devices[0].settings, "threshold -18.0 dB, ratio 4.0:1, attack 10 ms");
  // The device's own XML is kept too, from its opening to its closing tag, so details the summary
  // leaves out can still be read.
  EXPECT_TRUE(devices[0].raw.starts_with("<Compressor deviceName=\"Comp\""));
  EXPECT_TRUE(devices[0].raw.ends_with("</Compressor>"));
  EXPECT_EQ(devices[1].name, "Plugin");
  EXPECT_TRUE(devices[1].enabled);
  EXPECT_EQ(devices[1].state, "plugins/kick.vstpreset");
  EXPECT_FALSE(devices[1].settings.has_value());
  // The preset's path is absolute, so the device stays in the list without a state and the path is
  // reported as refused.
  EXPECT_FALSE(devices[2].state.has_value());
}

TEST_F(DawprojectImportTest, ReportsEveryReferenceItWontFollow) {
  auto imported = import(kProject);
  ASSERT_TRUE(imported.has_value() && imported->has_value());
  const std::string outside = "it lies outside the project, so Vorn didn't copy it";
  // References from the arrangement come first, in document order, and the device state last,
  // though devices stand earlier in the XML. A path with a drive letter counts as outside too,
  // even on a track the structure doesn't list. A path inside the project with no file behind it
  // gets a different reason.
  EXPECT_EQ((*imported)->refused,
            (std::vector<SkippedItem>{{"/Users/sender/Desktop/vox-take2.wav", outside},
                                      {"../outside.wav", outside},
                                      {"audio/missing.wav", "the project names it, but the file doesn't hold it"},
                                      {"C:\\Video\\film.mov", outside},
                                      {"/Users/sender/presets/x.clap", outside}}));
  // Nothing was copied in from the references.
  EXPECT_FALSE(fs::exists(folder_ / "outside.wav"));
  EXPECT_FALSE(fs::exists(folder_ / "audio" / "missing.wav"));
  EXPECT_FALSE(fs::exists(folder_ / "vox-take2.wav"));
}

TEST_F(DawprojectImportTest, FindsAFileWhoseAccentsTheArchiveWritesApart) {
  // "Café/Vöx.wav" with each accent as one character (composed) and as a letter and a separate mark (a Mac's way).
  const std::string composed_folder = "Caf\u00e9", apart_folder = "Cafe\u0301";
  const std::string composed_name = "V\u00f6x.wav", apart_name = "Vo\u0308x.wav";
  struct Case {
    std::string on_disk;    // the folder and name the archive held
    std::string reference;  // as the project names the file
  };
  // Comparing bytes would fail in all three cases. In the third, folder and name are in opposite
  // forms on each side, so disk and reference must both be brought to one form first.
  const std::vector<Case> cases = {
      {apart_folder + "/" + apart_name, composed_folder + "/" + composed_name},
      {composed_folder + "/" + composed_name, apart_folder + "/" + apart_name},
      {composed_folder + "/" + apart_name, apart_folder + "/" + composed_name},
  };
  for (const auto& c : cases) {
    // Both spellings are cleared so that a file from the last case can't satisfy this one.
    // remove_all does nothing for a folder that isn't there.
    fs::remove_all(folder_ / fs::path(apart_folder));
    fs::remove_all(folder_ / fs::path(composed_folder));
    fs::create_directories((folder_ / fs::path(c.on_disk)).parent_path());
    dir_.write("Imports/Song/" + c.on_disk, "vox");
    const std::string project = R"(<Project version="1.0"><Structure><Track id="t1" contentType="audio" name="Vox">)"
                                R"(<Channel id="c1" role="regular"><Mute value="true"/></Channel></Track></Structure>)"
                                R"(<Arrangement><Lanes track="t1"><Clip><File path=")" +
                                c.reference + R"("/></Clip><Clip><File path=")" + composed_folder +
                                R"(/Missing.wav"/></Clip></Lanes></Arrangement></Project>)";
    auto imported = import(project);
    ASSERT_TRUE(imported.has_value() && imported->has_value()) << c.on_disk;
    const Mix& mix = (*imported)->mix;
    ASSERT_EQ(mix.tracks.size(), 1u);
    // The mix keeps the project's spelling, not the disk's, so match_mix_files below has to bridge
    // the same difference again.
    EXPECT_EQ(mix.tracks[0].files, (std::vector<std::string>{c.reference})) << c.on_disk;
    EXPECT_EQ((*imported)->refused, (std::vector<SkippedItem>{{composed_folder + "/Missing.wav",
                                                               "the project names it, but the file doesn't hold it"}}))
        << c.on_disk;
    // The scanned file, as the archive spelt it, takes the mix of the track that plays it.
    const TrackMix* found = match_mix_files(mix, c.on_disk);
    ASSERT_NE(found, nullptr) << c.on_disk;
    EXPECT_TRUE(found->channel.mute);
  }
}

TEST_F(DawprojectImportTest, KeepsTheMixBesideTheStems) {
  auto imported = import(kProject);
  ASSERT_TRUE(imported.has_value() && imported->has_value());
  // Reading the stored mix must give back what the import returned, so a value lost in saving or
  // loading shows up here, provided kProject sets it.
  EXPECT_EQ(read_session_mix(folder_), (*imported)->mix);
}

TEST_F(DawprojectImportTest, AnswersNothingWithoutAProjectFile) {
  auto imported = import_dawproject(folder_, dir_ / "Stems.zip");
  // Having no project isn't a failure: the outer result succeeds and the optional inside it is
  // empty. Check the outer one before looking at the inner.
  ASSERT_TRUE(imported.has_value());
  EXPECT_FALSE(imported->has_value());
  EXPECT_FALSE(fs::exists(folder_ / ".vorn-mix.json"));
}

TEST_F(DawprojectImportTest, RefusesAProjectFileThatIsntOne) {
  // Another root element, a Project that is never closed and plain text all end in the same
  // message.
  for (const std::string_view text : {std::string_view("<Session><Track/></Session>"), std::string_view("<Project>"),
                                      std::string_view("not xml at all")}) {
    auto imported = import(text);
    ASSERT_FALSE(imported.has_value()) << text;
    EXPECT_EQ(core_error_message(imported.error()), "This isn't a DAWproject file.");
    EXPECT_FALSE(fs::exists(folder_ / ".vorn-mix.json"));
  }
}

TEST_F(DawprojectImportTest, SaysWhenTheMixCantBeKept) {
  // Writing the mix then fails, and the whole import fails with it instead of returning a mix that
  // wasn't stored.
  fs::create_directories(folder_ / ".vorn-mix.json");  // a folder where the file should go
  auto imported = import(kProject);
  ASSERT_FALSE(imported.has_value());
  EXPECT_TRUE(core_error_message(imported.error()).starts_with("Couldn't access "))
      << core_error_message(imported.error());
}

TEST_F(DawprojectImportTest, RefusesASmallPackedProjectThatUnfoldsIntoTooManyElements) {
  // A million and one empty elements: four megabytes of text that pack into a few kilobytes.
  std::string project = "<Project version=\"1.0\">";
  // With Project itself this makes 1,000,001 elements, one over the limit, in about 4 MB. That is
  // far below the 64 MB size limit, so it is the element count that refuses it.
  for (int i = 0; i < 1'000'000; ++i) project += "<a/>";
  project += "</Project>";
  const fs::path archive = dir_ / "Bomb.dawproject";
  test::write_zip(archive, {{"project.xml", project}});
  EXPECT_LT(fs::file_size(archive), 64u * 1024);
  // Extraction has to let this archive through, though it unfolds to over 60 times its size;
  // otherwise the importer's own limit would not be reached.
  auto unpacked = extract_zip_safely(archive, dir_ / "Unpacked", kSourceArchiveLimits);
  ASSERT_TRUE(unpacked.has_value()) << core_error_message(unpacked.error());

  auto imported = import_dawproject(unpacked->folder, archive);
  ASSERT_FALSE(imported.has_value());
  EXPECT_EQ(core_error_message(imported.error()),
            "This DAWproject's project.xml holds more than 1,000,000 elements, far more than any real project, so "
            "Vorn didn't open it.");
  EXPECT_FALSE(fs::exists(unpacked->folder / ".vorn-mix.json"));
}

TEST_F(DawprojectImportTest, RefusesAProjectNamingMoreFilesThanAnyRealOne) {
  // Two hundred thousand clips of one track, each naming its own file.
  std::string project = R"(<Project version="1.0"><Structure><Track id="t1" contentType="audio" name="Kick">)"
                        R"(<Channel id="c1" role="regular"/></Track></Structure><Arrangement><Lanes track="t1">)";
  // Each clip adds two elements, some 400,000 in all, which stays under the element limit, so the
  // count of file names is what refuses the project. None of these files is on disk.
  for (int i = 0; i < 200'000; ++i) project += "<Clip><File path=\"audio/" + std::to_string(i) + ".wav\"/></Clip>";
  project += "</Lanes></Arrangement></Project>";
  auto imported = import(project);
  ASSERT_FALSE(imported.has_value());
  EXPECT_EQ(core_error_message(imported.error()),
            "This DAWproject names more than 100,000 files, far more than any real project, so Vorn didn't open it.");
  EXPECT_FALSE(fs::exists(folder_ / ".vorn-mix.json"));
}

TEST_F(DawprojectImportTest, RefusesAProjectFileTooLongToHoldBySayingSo) {
  // A good project followed by a hole: the file is one byte past the size read, without writing 64 MB.
  dir_.write("Imports/Song/project.xml", kProject);
  // 64 << 20 is 67,108,864 bytes, and a single byte more is enough for a refusal. resize_file
  // fills the added part with zeros.
  fs::resize_file(folder_ / "project.xml", (64u << 20) + 1);
  // Called directly, because the fixture's import would write project.xml anew and undo the added
  // length.
  auto imported = import_dawproject(folder_, dir_ / "Song.dawproject");
  ASSERT_FALSE(imported.has_value());
  EXPECT_EQ(core_error_message(imported.error()),
            "This DAWproject's project.xml is larger than 64 MB, far more than any real project, so Vorn didn't open "
            "it.");
  EXPECT_FALSE(fs::exists(folder_ / ".vorn-mix.json"));
}

}  // namespace
}  // namespace vorn::review
