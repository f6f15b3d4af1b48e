/*
 * Checks how review_project_folder sorts a flat list of scanned assets into projects, picks each
 * project's final bounce and lists the files that could be set aside, with a reason, a confidence
 * and a tick. The tests start from plain assets and set the fields a rule depends on: hashes for
 * duplicates, modified_unix for age, issues for damage, duration for length. Paths matter as much,
 * since folder and file names decide what is a project, a bounce or a session recording. The last
 * tests run the name helpers by themselves, and their rules for ranks and copies explain many of
 * the choices expected above them.
 */
#include "core/review/project_archive.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/stem_assets.hpp"

namespace vorn::review {
namespace {

using test::stem_asset;

// Strips all audio details from a stem asset, so the path is what can mark it as a session file.
scan::Asset session_file(const std::string& rel_path) {
  scan::Asset a = stem_asset(rel_path);
  a.kind = scan::AssetKind::Unknown;
  a.container = audio::AudioContainer::Unknown;
  a.audio.reset();
  return a;
}

// The Reference label alone makes an asset a bounce candidate, whatever its name or folder.
// Without a second argument the save time is unknown, which matters to the rules that compare
// ages.
scan::Asset bounce(const std::string& rel_path, std::optional<std::int64_t> modified = std::nullopt) {
  scan::Asset a = stem_asset(rel_path, lexicon::TrackGroup::Reference);
  a.modified_unix = modified;
  return a;
}

TEST(ReviewProjectFolder, NoAssetsGiveNoProjects) {
  const auto review = review_project_folder({}, "Archive");
  EXPECT_TRUE(review.projects.empty());
  EXPECT_TRUE(review.notes.empty());
  EXPECT_EQ(review.suggested_bytes, 0u);
}

// The three cases reach one project in different ways: a session file at the top, no session file
// but just content folders such as Audio and Bounces, and a top session file that keeps Song A and
// Song B from becoming projects of their own. The last also has its extension in capitals.
TEST(ReviewProjectFolder, ASessionFileOrOnlyContentFoldersMakeTheChosenFolderOneProject) {
  const std::vector<std::vector<scan::Asset>> cases = {
      {session_file("Song.als"), stem_asset("Audio Files/Vox.wav"), bounce("Bounces/My Song mix.wav")},
      {stem_asset("Audio/Vox.wav"), bounce("Bounces/My Song mix.wav")},
      {session_file("Song.PTX"), stem_asset("Song A/Vox.wav"), bounce("Song B/My Song mix.wav")},
  };
  for (const auto& assets : cases) {
    const auto review = review_project_folder(assets, "My Song");
    ASSERT_EQ(review.projects.size(), 1u) << assets[0].rel_path;
    EXPECT_EQ(review.projects[0].name, "My Song");
    // An empty folder stands for the chosen folder itself, and its name is then the second
    // argument of the call.
    EXPECT_EQ(review.projects[0].folder, "");
    EXPECT_EQ(review.projects[0].files, assets.size());
  }
}

TEST(ReviewProjectFolder, OtherwiseEachTopFolderIsAProjectAndLooseFilesAnother) {
  // The session file lies inside Song A, not at the top, so it doesn't join everything into one
  // project. That leaves Song A, Bounces, and the loose file, which goes to a project named after
  // the chosen folder.
  std::vector<scan::Asset> assets = {session_file("Song A/Song A.als"), bounce("Song A/Bounces/Song A.wav"),
                                     bounce("Song A/Bounces/Song A copy.wav"), bounce("Bounces/Other.wav"),
                                     stem_asset("loose.wav")};
  assets[1].file_hash = assets[2].file_hash = "same";
  const auto review = review_project_folder(assets, "Archive");
  ASSERT_EQ(review.projects.size(), 3u);
  // A project with items first, then by name without regard to case.
  EXPECT_EQ(review.projects[0].name, "Song A");
  EXPECT_EQ(review.projects[0].folder, "Song A");
  // The session file counts too: one session and two bounces.
  EXPECT_EQ(review.projects[0].files, 3u);
  EXPECT_EQ(review.projects[1].name, "Archive");
  EXPECT_EQ(review.projects[1].folder, "");
  EXPECT_EQ(review.projects[2].name, "Bounces");

  const auto& song = review.projects[0];
  ASSERT_TRUE(song.final_bounce.has_value());
  EXPECT_EQ(song.final_bounce->rel_path, "Song A/Bounces/Song A.wav");
  ASSERT_EQ(song.items.size(), 1u);
  const ArchiveItem& copy = song.items[0];
  EXPECT_EQ(copy.rel_path, "Song A/Bounces/Song A copy.wav");
  // The copy is also a bounce that lost to the final one, yet it's listed once, as a duplicate
  // rather than as an earlier bounce.
  EXPECT_EQ(copy.kind, ArchiveItemKind::DuplicateBounce);
  EXPECT_EQ(copy.keeper, "Song A/Bounces/Song A.wav");
  EXPECT_EQ(copy.reason, "Byte-for-byte the same as Song A/Bounces/Song A.wav.");
  EXPECT_EQ(copy.confidence, lexicon::Confidence::High);
  EXPECT_TRUE(copy.suggested);
  // 1000 is the size a stem asset has unless a test sets another; the expected items further down
  // count on it as well.
  EXPECT_EQ(copy.bytes, 1000u);
  EXPECT_FALSE(review.projects[1].final_bounce.has_value()) << "loose.wav is no bounce";
}

TEST(ReviewProjectFolder, WhatMakesABounceCandidate) {
  struct Case {
    scan::Asset asset;
    bool candidate;
  };
  // Neither label, folder nor name marks this as a bounce, so it can qualify just by beginning
  // with the project's name, "My Song", and being long enough. 60.0 seconds is enough, 59.9 isn't.
  scan::Asset long_named = stem_asset("My Song v3.wav", lexicon::TrackGroup::Keys);
  long_named.audio->duration_secs = 60.0;
  scan::Asset short_named = long_named;
  short_named.audio->duration_secs = 59.9;
  scan::Asset other_name = long_named;
  // The same words in another order don't count as the project's name. All three fields change
  // together so that the asset doesn't carry two different names.
  other_name.rel_path = other_name.id = other_name.file_name = "Song My v3.wav";
  scan::Asset no_audio = bounce("Bounces/Mix.wav");
  // Even with a bounce folder, a bounce word and the Reference label, a file without audio details
  // is no candidate.
  no_audio.audio.reset();
  const Case cases[] = {
      {stem_asset("Bounces/Thing.wav"), true},  // a bounce folder
      {stem_asset("Vox print.wav"), true},      // a bounce word
      {bounce("Reference.wav"), true},          // labelled as a reference
      {long_named, true},                       // begins with the project's name, a song's length
      {short_named, false},
      {other_name, false},
      {stem_asset("Audio Files/Song mix.wav"), false},     // recorded into a session
      {stem_asset("Audio/Bounces/Thing.wav"), true},       // unless also in a bounce folder
      {stem_asset("Audio Files/Prints/Thing.wav"), true},  // "prints" is a bounce folder too
      {no_audio, false},
  };
  for (const auto& c : cases) {
    // Each asset is reviewed alone. With no rival to lose to, it becomes the final bounce exactly
    // when it is a candidate.
    const std::vector<scan::Asset> one = {c.asset};
    const auto review = review_project_folder(one, "My Song");
    ASSERT_EQ(review.projects.size(), 1u);
    EXPECT_EQ(review.projects[0].final_bounce.has_value(), c.candidate) << c.asset.rel_path;
  }
}

TEST(ReviewProjectFolder, TheOnlyBounceIsSure) {
  // No save time is given, and the confidence is still High: with one bounce there is nothing to
  // compare.
  const std::vector<scan::Asset> assets = {bounce("Bounces/Song.wav")};
  const auto review = review_project_folder(assets, "Song");
  const auto& final_bounce = review.projects[0].final_bounce;
  ASSERT_TRUE(final_bounce.has_value());
  EXPECT_EQ(final_bounce->asset_id, "Bounces/Song.wav");
  EXPECT_EQ(final_bounce->reason, "The only bounce of the song.");
  EXPECT_EQ(final_bounce->confidence, lexicon::Confidence::High);
}

TEST(ReviewProjectFolder, ANewerBounceThatLosesToTheMasterIsNeverAnEarlierBounce) {
  // The name outranks the save time: "master" has rank 3 and a plain name rank 1, so the file
  // saved at 1000 beats the one saved at 2000.
  std::vector<scan::Asset> assets = {bounce("Bounces/Song master.wav", 1000), bounce("Bounces/Song.wav", 2000)};
  auto review = review_project_folder(assets, "Archive");
  ASSERT_EQ(review.projects.size(), 1u);
  const auto& final_bounce = review.projects[0].final_bounce;
  ASSERT_TRUE(final_bounce.has_value());
  EXPECT_EQ(final_bounce->rel_path, "Bounces/Song master.wav");
  EXPECT_EQ(final_bounce->reason, "Named as the master, of 2 bounces, lossless.");
  EXPECT_EQ(final_bounce->confidence, lexicon::Confidence::High);
  EXPECT_TRUE(review.projects[0].items.empty()) << "the newer Song.wav is left for the user to judge";

  // Saved before the master, the same-named bounce is an earlier one.
  assets[1].modified_unix = 500;
  // This replaces the projects that final_bounce refers to, so that reference must not be read
  // from here on.
  review = review_project_folder(assets, "Archive");
  ASSERT_EQ(review.projects[0].items.size(), 1u);
  const ArchiveItem& old = review.projects[0].items[0];
  EXPECT_EQ(old.rel_path, "Bounces/Song.wav");
  EXPECT_EQ(old.kind, ArchiveItemKind::OldBounce);
  EXPECT_EQ(old.keeper, "Bounces/Song master.wav");
  EXPECT_EQ(old.reason, "An earlier bounce, saved before the final. Song master.wav is the final one.");
  // Same name and earlier save both point to an old bounce. Two signs give High, while the table
  // in the next test shows one sign giving Medium.
  EXPECT_EQ(old.confidence, lexicon::Confidence::High);
  EXPECT_TRUE(old.suggested);
}

TEST(ReviewProjectFolder, OldBouncesBySameNameOrEarlierSave) {
  struct Case {
    const char* what;
    scan::Asset other;
    // Empty when the other bounce must not be listed at all.
    std::optional<ArchiveItem> item;
  };
  // The fields are filled by position, so this depends on their order in ArchiveItem. The path is
  // given twice because an asset's id is its path here.
  const auto item = [](const char* rel, const char* reason, lexicon::Confidence c) {
    return ArchiveItem{rel, rel, ArchiveItemKind::OldBounce, "Bounces/Song final.wav", reason, c, true, 1000};
  };
  // The final bounce is saved at 2000. A shared name and an earlier save are the two signs: both
  // give High, one gives Medium, none gives no item. A missing time counts as earlier than 2000,
  // and "Songbird" counts as sharing the name because it begins with "Song". A newer save rules an
  // item out even when the name is the same, and so does being an alternate mix or an
  // instrumental, however old.
  const Case cases[] = {
      {"same name, older", bounce("Bounces/Song.wav", 1000),
       item("Bounces/Song.wav", "An earlier bounce, saved before the final. Song final.wav is the final one.",
            lexicon::Confidence::High)},
      {"same name, same time", bounce("Bounces/Song.wav", 2000),
       item("Bounces/Song.wav", "An earlier bounce. Song final.wav is the final one.", lexicon::Confidence::Medium)},
      {"another name, older", bounce("Bounces/Intro.wav", 1000),
       item("Bounces/Intro.wav", "An earlier bounce, saved before the final. Song final.wav is the final one.",
            lexicon::Confidence::Medium)},
      {"another name, no time", bounce("Bounces/Intro.wav"),
       item("Bounces/Intro.wav", "An earlier bounce, saved before the final. Song final.wav is the final one.",
            lexicon::Confidence::Medium)},
      {"a longer name that begins with the final's", bounce("Bounces/Songbird.wav", 2000),
       item("Bounces/Songbird.wav", "An earlier bounce. Song final.wav is the final one.",
            lexicon::Confidence::Medium)},
      {"another name, same time", bounce("Bounces/Intro.wav", 2000), std::nullopt},
      {"an alternate mix", bounce("Bounces/Song TV mix.wav", 1000), std::nullopt},
      {"an instrumental", bounce("Bounces/Song Instrumental.wav", 1000), std::nullopt},
      {"same name, newer", bounce("Bounces/Song.wav", 3000), std::nullopt},
  };
  for (const auto& c : cases) {
    // "final" has rank 2, above the plain names in the table, so this file keeps the final place
    // even against the bounce saved at 3000.
    const std::vector<scan::Asset> assets = {bounce("Bounces/Song final.wav", 2000), c.other};
    const auto review = review_project_folder(assets, "Archive");
    ASSERT_EQ(review.projects.size(), 1u);
    ASSERT_EQ(review.projects[0].final_bounce->rel_path, "Bounces/Song final.wav") << c.what;
    if (!c.item) {
      EXPECT_TRUE(review.projects[0].items.empty()) << c.what;
      // c.item is empty here and must not be dereferenced below.
      continue;
    }
    ASSERT_EQ(review.projects[0].items.size(), 1u) << c.what;
    // Whole items are compared, so a change to any compared field, such as the size or the tick,
    // shows up here too.
    EXPECT_EQ(review.projects[0].items[0], *c.item) << c.what;
  }
}

TEST(ReviewProjectFolder, TheFinalBounceReasonAndConfidence) {
  struct Case {
    std::vector<scan::Asset> assets;
    const char* final_path;
    const char* reason;
    lexicon::Confidence confidence;
  };
  // Some rows are finished through cases.back() after they are added. Those lines must stay
  // directly below their own push_back, or they would change another row.
  std::vector<Case> cases;
  // The final mix is the oldest of the three, but its rank of 2 beats the 0 of "rough" and "demo".
  // A choice made by such a name is High.
  cases.push_back({{bounce("Bounces/Song rough.wav", 3000), bounce("Bounces/Song final.wav", 1000),
                    bounce("Bounces/Song demo.wav", 2000)},
                   "Bounces/Song final.wav",
                   "Named as the final mix, of 3 bounces, lossless.",
                   lexicon::Confidence::High});
  // Neither name holds a master, final or draft word, so the later save decides, 2000 over 1000. A
  // choice resting on time reaches Medium.
  cases.push_back({{bounce("Bounces/Song v1.wav", 1000), bounce("Bounces/Song.wav", 2000)},
                   "Bounces/Song.wav",
                   "The most recently saved, of 2 bounces, lossless.",
                   lexicon::Confidence::Medium});
  // Both files are MP3, so the reason ends without the word "lossless".
  cases.push_back({{test::mp3_asset("Bounces/Song v1.mp3", lexicon::TrackGroup::Reference),
                    test::mp3_asset("Bounces/Song.mp3", lexicon::TrackGroup::Reference)},
                   "Bounces/Song.mp3",
                   "The most recently saved, of 2 bounces.",
                   lexicon::Confidence::Medium});
  cases.back().assets[0].modified_unix = 1000;
  cases.back().assets[1].modified_unix = 2000;
  // Lossless before lossy: the newer MP3 loses, and isn't an earlier bounce either, so nothing backs the choice.
  cases.push_back(
      {{bounce("Bounces/Intro.wav", 1000), test::mp3_asset("Bounces/Outro.mp3", lexicon::TrackGroup::Reference)},
       "Bounces/Intro.wav",
       "The most recently saved bounce that isn't lossy, of 2 bounces, lossless.",
       lexicon::Confidence::Low});
  // The MP3 must be newer than Intro.wav's 1000, otherwise the reason wouldn't need to say why the
  // newest bounce was passed over.
  cases.back().assets[1].modified_unix = 2000;
  // Newer bounces that lose for another reason are never passed over in silence: the final one is not the newest.
  cases.push_back({{bounce("Bounces/Song.wav", 1000), bounce("Bounces/Song (1).wav", 2000),
                    bounce("Bounces/Song rough.wav", 3000), bounce("Bounces/Take.wav", 4000)},
                   "Bounces/Song.wav",
                   "The most recently saved bounce that isn't damaged, named as a draft or a copy, of 4 bounces, "
                   "lossless.",
                   lexicon::Confidence::Low});
  // This damages Take.wav, the newest at 4000. Now each bounce newer than the final one loses for
  // its own reason: damage at 4000, a draft name at 3000, a copy's name at 2000. The expected text
  // names all three.
  cases.back().assets[3].issues.push_back(scan::measured_issue("unreadable", scan::Severity::Critical, "Damaged."));
  // An older bounce that lost on its name leaves the newest one the most recently saved, as it is.
  cases.push_back({{bounce("Bounces/Song rough.wav", 1000), bounce("Bounces/Song.wav", 2000)},
                   "Bounces/Song.wav",
                   "The most recently saved, of 2 bounces, lossless.",
                   lexicon::Confidence::Medium});
  for (const auto& c : cases) {
    const auto review = review_project_folder(c.assets, "Archive");
    ASSERT_EQ(review.projects.size(), 1u);
    const auto& final_bounce = review.projects[0].final_bounce;
    ASSERT_TRUE(final_bounce.has_value());
    EXPECT_EQ(final_bounce->rel_path, c.final_path);
    EXPECT_EQ(final_bounce->reason, c.reason);
    EXPECT_EQ(final_bounce->confidence, c.confidence) << c.reason;
  }
}

TEST(ReviewProjectFolder, ACriticalIssueOrACopysNameLosesTheFinalPlace) {
  // The master wins on both name and save time, yet the critical issue puts it behind the older
  // final mix.
  std::vector<scan::Asset> assets = {bounce("Bounces/Song master.wav", 3000), bounce("Bounces/Song final.wav", 1000)};
  assets[0].issues.push_back(scan::measured_issue("unreadable", scan::Severity::Critical, "Damaged."));
  EXPECT_EQ(review_project_folder(assets, "A").projects[0].final_bounce->rel_path, "Bounces/Song final.wav");

  // No file has a save time and the plain name comes last in the list, so neither age nor input
  // order can explain why it wins.
  const std::vector<scan::Asset> copies = {bounce("Bounces/Song (2).wav"), bounce("Bounces/Song copy.wav"),
                                           bounce("Bounces/Song.wav")};
  const auto review = review_project_folder(copies, "A");
  EXPECT_EQ(review.projects[0].final_bounce->rel_path, "Bounces/Song.wav");
  // The three are versions of one name; as bounces, the two copies are earlier bounces of the final.
  ASSERT_EQ(review.projects[0].items.size(), 2u);
  EXPECT_EQ(review.projects[0].items[0].rel_path, "Bounces/Song (2).wav");
  EXPECT_EQ(review.projects[0].items[0].kind, ArchiveItemKind::OldBounce);
  // With no times to compare, the reason leaves out "saved before the final".
  EXPECT_EQ(review.projects[0].items[0].reason, "An earlier bounce. Song.wav is the final one.");
  EXPECT_EQ(review.projects[0].items[1].rel_path, "Bounces/Song copy.wav");
}

TEST(ReviewProjectFolder, CopiesInASessionsAudioFolderAreListedButNotTicked) {
  std::vector<scan::Asset> assets = {session_file("Song.als"), stem_asset("Audio Files/Gtr.wav"),
                                     stem_asset("Audio Files/Gtr copy.wav"), stem_asset("Audio Files/Bounces/Mix.wav"),
                                     stem_asset("Audio Files/Bounces/Mix copy.wav")};
  // Two separate groups of identical files, one recorded straight into the session folder and one
  // in a bounce folder inside it.
  assets[1].file_hash = assets[2].file_hash = "g";
  assets[3].file_hash = assets[4].file_hash = "m";
  // 5 × 1048576 bytes, which the note below writes as 5.0 MB.
  assets[3].size_bytes = assets[4].size_bytes = 5242880;
  const auto review = review_project_folder(assets, "Song");
  ASSERT_EQ(review.projects.size(), 1u);
  const auto& items = review.projects[0].items;
  ASSERT_EQ(items.size(), 2u);
  // Ticked items first.
  EXPECT_EQ(items[0].rel_path, "Audio Files/Bounces/Mix copy.wav");
  EXPECT_EQ(items[0].kind, ArchiveItemKind::DuplicateBounce);
  // The path holds both "Audio Files" and "Bounces". The bounce folder wins, so this copy is
  // ticked although it lies in a session's audio folder.
  EXPECT_TRUE(items[0].suggested);
  EXPECT_EQ(items[1].rel_path, "Audio Files/Gtr copy.wav");
  EXPECT_EQ(items[1].kind, ArchiveItemKind::Duplicate);
  EXPECT_FALSE(items[1].suggested);
  EXPECT_EQ(items[1].reason,
            "Byte-for-byte the same as Audio Files/Gtr.wav. It's in a session's audio folder, so a session may still "
            "use it.");
  // Just the ticked Mix copy.wav counts. The Gtr copy is listed, but its size is left out because
  // it stays where it is.
  EXPECT_EQ(review.suggested_bytes, 5242880u);
  // The order is part of the check: first the note on unticked files, with its wording in the
  // singular, then the one on freed space.
  EXPECT_EQ(review.notes,
            (std::vector<std::string>{
                "1 file in a session's audio folder is listed but not ticked: a session may still use it.",
                "Setting the ticked files aside frees 5.0 MB in the projects. They move to “Set aside”, nothing is "
                "deleted, and you can undo it."}));
}

TEST(ReviewProjectFolder, AKeeperThatLooksLikeACopyGivesWayToOneThatDoesnt) {
  std::vector<scan::Asset> assets = {stem_asset("Vox (1).wav"), stem_asset("Stems/Vox.wav")};
  // Equal audio_hash without equal file_hash means the same sound in files that may differ, so the
  // reason says "The same audio as" and not "Byte-for-byte the same as".
  assets[0].audio_hash = assets[1].audio_hash = "v";
  const auto review = review_project_folder(assets, "Song");
  ASSERT_EQ(review.projects.size(), 1u);
  ASSERT_EQ(review.projects[0].items.size(), 1u);
  const ArchiveItem& item = review.projects[0].items[0];
  EXPECT_EQ(item.rel_path, "Vox (1).wav");
  EXPECT_EQ(item.kind, ArchiveItemKind::Duplicate);
  // The keeper is the file whose name doesn't end in a bracket, although the other one comes first
  // in the input and lies outside any subfolder.
  EXPECT_EQ(item.keeper, "Stems/Vox.wav");
  EXPECT_EQ(item.reason, "The same audio as Stems/Vox.wav.");
}

TEST(ReviewProjectFolder, OldVersionsAndTheSameRecordingAsItems) {
  std::vector<scan::Asset> versions = {stem_asset("Stems/Bass v1.wav"), stem_asset("Stems/Bass v2.wav")};
  // The save times agree with the version numbers, v1 before v2.
  versions[0].modified_unix = 1;
  versions[1].modified_unix = 2;
  auto review = review_project_folder(versions, "Song");
  ASSERT_EQ(review.projects[0].items.size(), 1u);
  EXPECT_EQ(review.projects[0].items[0].kind, ArchiveItemKind::OldVersion);
  // The reason names the newer file without its folder, unlike the reasons for duplicates, which
  // give the full path.
  EXPECT_EQ(review.projects[0].items[0].reason, "An earlier version of Bass v2.wav.");
  EXPECT_EQ(review.projects[0].items[0].confidence, lexicon::Confidence::Medium);
  EXPECT_TRUE(review.projects[0].items[0].suggested);

  std::vector<scan::Asset> takes = {stem_asset("Gtr.wav", lexicon::TrackGroup::Guitars),
                                    stem_asset("Gtr quiet.wav", lexicon::TrackGroup::Guitars)};
  const auto pattern = test::attack_pattern(21);
  for (std::size_t i = 0; i < takes.size(); ++i) {
    // Different audio hashes keep the takes from being exact duplicates. The shared onsets set
    // below are what makes them look like one recording.
    takes[i].audio_hash = "t" + std::to_string(i);
    takes[i].features = analysis::SoundFeatures{};
    takes[i].features->onsets = test::onset_bytes(pattern);
  }
  takes[0].audio->duration_secs = 100.0;
  review = review_project_folder(takes, "Song");
  ASSERT_EQ(review.projects[0].items.size(), 1u);
  const ArchiveItem& similar = review.projects[0].items[0];
  EXPECT_EQ(similar.kind, ArchiveItemKind::Similar);
  EXPECT_EQ(similar.keeper, "Gtr quiet.wav");
  EXPECT_EQ(similar.reason,
            "Probably the same recording as Gtr quiet.wav, though not identical. Listen before you choose.");
  EXPECT_FALSE(similar.suggested) << "the same recording is never ticked";
  // Nothing is ticked and nothing lies in a session's audio folder, so neither kind of note is
  // written.
  EXPECT_TRUE(review.notes.empty());
}

TEST(ReviewProjectFolder, FreedSpaceIsWrittenInMegabytesOrGigabytes) {
  // Units are powers of 1024: 52428800 / 1048576 is 50, and 1073741824 is exactly one GB. Small
  // values carry one decimal, while 50 MB has none, and half a megabyte stays in MB.
  const std::pair<std::uint64_t, const char*> cases[] = {
      {5242880, "5.0 MB"}, {52428800, "50 MB"}, {1073741824, "1.0 GB"}, {1048576 / 2, "0.5 MB"}};
  for (const auto& [bytes, text] : cases) {
    std::vector<scan::Asset> assets = {stem_asset("Stems/Kick.wav"), stem_asset("Stems/Kick copy.wav")};
    assets[0].file_hash = assets[1].file_hash = "k";
    // The size is set on the copy alone, because the space freed is that of the file set aside,
    // not of its keeper.
    assets[1].size_bytes = bytes;
    const auto review = review_project_folder(assets, "Song");
    EXPECT_EQ(review.suggested_bytes, bytes);
    ASSERT_EQ(review.notes.size(), 1u);
    EXPECT_EQ(review.notes[0],
              std::string("Setting the ticked files aside frees ") + text +
                  " in the projects. They move to “Set aside”, nothing is deleted, and you can undo it.");
  }
}

TEST(ReviewProjectFolder, ItemsAreOrderedTickedFirstThenByPathIgnoringCase) {
  // Letter case is mixed on purpose: by raw character codes "B copy.wav" would come before "a
  // copy.wav", as capitals sort first. Ignoring case puts "a" first.
  std::vector<scan::Asset> assets = {stem_asset("Stems/b.wav"), stem_asset("Stems/B copy.wav"),
                                     stem_asset("Stems/a copy.wav"), stem_asset("Stems/A.wav")};
  assets[0].file_hash = assets[1].file_hash = "b";
  assets[2].file_hash = assets[3].file_hash = "a";
  const auto review = review_project_folder(assets, "Song");
  ASSERT_EQ(review.projects[0].items.size(), 2u);
  EXPECT_EQ(review.projects[0].items[0].rel_path, "Stems/a copy.wav");
  EXPECT_EQ(review.projects[0].items[1].rel_path, "Stems/B copy.wav");
}

TEST(ReviewProjectFolder, ManyUntickedFilesInSessionFoldersAreCountedInOneNote) {
  std::vector<scan::Asset> assets = {session_file("Song.als"), stem_asset("Audio/Gtr.wav"),
                                     stem_asset("Audio/Gtr copy.wav"), stem_asset("Audio/Gtr copy 2.wav")};
  // Three identical files make one keeper and two items, which brings out the plural wording.
  assets[1].file_hash = assets[2].file_hash = assets[3].file_hash = "g";
  const auto review = review_project_folder(assets, "Song");
  // There is no second note about freed space, since none of the listed files is ticked.
  EXPECT_EQ(review.notes,
            std::vector<std::string>{
                "2 files in a session's audio folder are listed but not ticked: a session may still use them."});
}

// --- the name helpers -----------------------------------------------------------------------------------------------

TEST(AlnumTokens, LowerCasedRunsOfLettersAndDigits) {
  EXPECT_EQ(alnum_tokens("Song_Final Mix (2)"), (std::vector<std::string>{"song", "final", "mix", "2"}));
  // Lower-casing reaches beyond ASCII, and the long dash separates words. The full-width digit
  // counts as a digit but is kept as it is, not turned into a plain 2.
  EXPECT_EQ(alnum_tokens("ÉTÉ—Mix２"), (std::vector<std::string>{"été", "mix２"}));
  // Separators alone give an empty list, not a list holding an empty word.
  EXPECT_TRUE(alnum_tokens(" - ").empty());
}

TEST(BounceNameRank, MasterThenFinalThenPlainThenRough) {
  // Whole words count, so "Remastered" and "Finale" stay at the plain rank of 1. When several
  // words match, the highest rank wins: "Rough final" is 2, not 0, and "Final master" is 3.
  const std::pair<const char*, int> cases[] = {
      {"Song Master.wav", 3}, {"Song mastered v2.wav", 3}, {"Final master.wav", 3}, {"Song FINAL.wav", 2},
      {"Rough final.wav", 2}, {"Song WIP.wav", 0},         {"demo.wav", 0},         {"Song draft 2.wav", 0},
      {"Song.wav", 1},        {"Remastered.wav", 1},       {"Finale.wav", 1},       {"master", 3}};
  for (const auto& [name, rank] : cases) EXPECT_EQ(bounce_name_rank(name), rank) << name;
}

TEST(LooksLikeCopy, ACopyWordOrAClosingBracketAtTheEnd) {
  // Any closing bracket at the end is enough, even "(Live)", and a space before the extension
  // doesn't hide it. A copy word may be followed by a number, but must be a whole word, which
  // "Copycat" isn't. In "Song (2) edit.wav" the bracket no longer ends the name.
  const std::pair<const char*, bool> cases[] = {
      {"Song copy.wav", true},   {"Song (2).wav", true}, {"Song (2) .wav", true}, {"Song(Live).wav", true},
      {"Song COPY 3.aif", true}, {"Copycat.wav", false}, {"Song.wav", false},     {"Song (2) edit.wav", false}};
  for (const auto& [name, copy] : cases) EXPECT_EQ(looks_like_copy(name), copy) << name;
}

TEST(HasFolderNamed, ComparesWholeFolderNamesIgnoringCaseNeverTheFileName) {
  // The names are given in lower case and still match "Audio Files" and "BOUNCES" in the paths.
  const std::string_view names[] = {"audio files", "bounces"};
  EXPECT_TRUE(has_folder_named("Audio Files/x.wav", names));
  EXPECT_TRUE(has_folder_named("Song/BOUNCES/x.wav", names));
  // Without a slash this is a file name, and the last part of a path is never compared.
  EXPECT_FALSE(has_folder_named("bounces", names));
  EXPECT_FALSE(has_folder_named("Old Bounces/x.wav", names));
  EXPECT_FALSE(has_folder_named("", names));
}

}  // namespace
}  // namespace vorn::review
