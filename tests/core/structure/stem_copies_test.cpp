/*
 * Writes small track folders to disk and checks which stems are set aside because another stem
 * holds the same audio. Each case goes through the real folder listing first; set_aside_copies
 * then takes the copies out of that list in place and returns them with a kind and a note. The
 * stems that remain must therefore be read from the list after that call.
 */
#include "core/structure/stem_copies.hpp"

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.hpp"
#include "tests/support/wav_files.hpp"

namespace vorn::structure {
namespace {

namespace fs = std::filesystem;

// One stem file: its place in the track folder and how it is written.
struct Made {
  std::string place;
  // Kept as a function and run later, so that the table of cases can be built before there is a
  // folder to write into.
  std::function<void(const fs::path&)> write;
};

// Two seconds of one part: a seed per part, so parts of one length are still other audio.
std::function<void(const fs::path&)> part(std::size_t seed, std::uint32_t rate = 48000) {
  // Captures by value, because the lambda runs after this call has returned and references to its
  // parameters would dangle.
  return [=](const fs::path& path) {
    // The sample count doesn't follow the rate: at 44100 the same samples are written and last
    // about 2.18 seconds. That is what the case on another rate relies on.
    test::write_wav(path, rate, 2, audio::SampleFormat::I24, test::exact_signal(2 * 48000, 2, seed));
  };
}

// The same samples with a bext chunk in front of them, as a DAW's re-export of the part writes it.
std::function<void(const fs::path&)> part_with_timestamp(std::size_t seed) {
  return [=](const fs::path& path) {
    // The samples equal those of part(seed) while the bytes of the file differ, so comparing whole
    // files would miss this copy.
    test::write_wav(path, 48000, 2, audio::SampleFormat::I24, test::exact_signal(2 * 48000, 2, seed), 96000);
  };
}

std::function<void(const fs::path&)> text(std::string body) {
  return [body](const fs::path& path) {
    // An ofstream doesn't create missing folders; without this the open would fail silently and no
    // file would be listed.
    fs::create_directories(path.parent_path());
    std::ofstream(path) << body;
  };
}

// The generic form has forward slashes on every platform, so "old/Drums.wav" compares equal on
// Windows too.
std::string place_in(const fs::path& path, const fs::path& root) { return fs::relative(path, root).generic_string(); }

TEST(SetAsideCopies, AStemWithAnotherStemsAudioLeavesTheStemsWithANoteNamingTheOneKept) {
  struct Case {
    const char* what;
    std::vector<Made> files;
    std::vector<std::string> stems;   // left, in listing order
    std::vector<std::string> others;  // "place|kind|note", in listing order
  };
  // Listing order doesn't decide which file is kept: "Vox (2).wav" is listed before "Vox.wav", as
  // a space sorts before a dot, yet "Vox.wav" stays. The two text files have equal bytes, but with
  // no audio to compare neither counts as a copy of the other.
  const std::vector<Case> cases = {
      {"a copy beside the stem keeps the name without a version word",
       {{"Bass.wav", part(1)}, {"Bass copy.wav", part(1)}, {"Drums.wav", part(2)}},
       {"Bass.wav", "Drums.wav"},
       {"Bass copy.wav|copy|the same audio as Bass.wav: a copy, left out so its part plays once"}},
      {"an old export in a subfolder keeps the one nearest the top",
       {{"Drums.wav", part(2)}, {"Keys.wav", part(3)}, {"old/Drums.wav", part(2)}},
       {"Drums.wav", "Keys.wav"},
       {"old/Drums.wav|copy|in old/, the same audio as Drums.wav: a copy, left out so its part plays once"}},
      {"the same samples under other chunks are a copy too",
       {{"Keys.wav", part(3)}, {"Keys print.wav", part_with_timestamp(3)}, {"Pads.wav", part(4)}},
       {"Keys.wav", "Pads.wav"},
       {"Keys print.wav|copy|the same audio as Keys.wav: a copy, left out so its part plays once"}},
      {"three of one part keep one",
       {{"Vox (2).wav", part(5)}, {"Vox.wav", part(5)}, {"Vox/Vox.wav", part(5)}, {"Gtr.wav", part(6)}},
       {"Gtr.wav", "Vox.wav"},
       {"Vox (2).wav|copy|the same audio as Vox.wav: a copy, left out so its part plays once",
        "Vox/Vox.wav|copy|in Vox/, the same audio as Vox.wav: a copy, left out so its part plays once"}},
      {"parts of one length and format are all kept",
       {{"Bass.wav", part(1)}, {"Drums.wav", part(2)}, {"Keys.wav", part(3)}},
       {"Bass.wav", "Drums.wav", "Keys.wav"},
       {}},
      {"the same samples at another rate are another sound",
       {{"Bass.wav", part(1)}, {"Bass 44k.wav", part(1, 44100)}},
       {"Bass 44k.wav", "Bass.wav"},
       {}},
      {"files that can't be read stay for the analysis to name",
       {{"Bass.wav", part(1)}, {"Gtr.wav", text("not audio")}, {"Gtr copy.wav", text("not audio")}},
       {"Bass.wav", "Gtr copy.wav", "Gtr.wav"},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new folder for each case, so that files of one case can't be listed in the next.
    const test::TempDir dir;
    const fs::path root = dir / "Song";
    for (const auto& file : c.files) file.write(root / file.place);
    std::vector<StemFile> listed = collect_track_stems(root).stems;
    const std::vector<OtherFile> copies = set_aside_copies(listed);
    std::vector<std::string> stems;
    for (const auto& stem : listed) stems.push_back(place_in(stem.path, root));
    std::vector<std::string> others;
    for (const auto& other : copies) {
      // A missing note becomes an empty ending, which shows up as a plain mismatch with the
      // expected text.
      others.push_back(place_in(other.path, root) + "|" + other.kind + "|" + other.note.value_or(""));
      // The reason given for leaving a copy out has to be its note, word for word.
      EXPECT_EQ(left_out_reason(other), other.note.value_or(""));
    }
    EXPECT_EQ(stems, c.stems);
    EXPECT_EQ(others, c.others);
  }
}

}  // namespace
}  // namespace vorn::structure
