#include "core/check/tag_package.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/sha256.hpp"
#include "core/check/tag_package_json.hpp"
#include "core/json/json.hpp"
#include "core/metadata/write_records.hpp"
#include "core/os/digest.hpp"
#include "tests/support/file_tree.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::delivery {
namespace {

namespace fs = std::filesystem;
using metadata::TagField;
using metadata::Tags;
using metadata::WriteItem;

PackageRequest request_for(std::vector<WriteItem> items, const fs::path& destination) {
  return PackageRequest{.items = std::move(items),
                        .destination = destination,
                        .preset = metadata::embed_presets().at(1),
                        .rights = {.owner = "Vorn Records", .year = "2024", .contact = "", .extra = ""},
                        .columns = {{"File name", metadata::FileNameColumn{}},
                                    {"Title", metadata::FieldColumn{TagField::Title}},
                                    {"Description", metadata::FieldColumn{TagField::Description}},
                                    {"Relation", metadata::RelationColumn{}}},
                        .sheet = std::nullopt};
}

// A stand-in for the write run's copies road: copies each item's file into ".Package.staged" in the destination,
// skipping the items named in `skip`, runs the package's hook there and renames the folder to "Package"; a hook
// that fails takes the folder with it. It records what it was asked to write and what the folder held when the
// hook was done.
struct CopiesStandIn {
  fs::path root;
  std::vector<std::string> skip;
  std::vector<metadata::WriteRequest> asked;
  std::set<std::string> staged;

  CopiesWriter writer() {
    return [this](const metadata::WriteRequest& request, const BeforePublish& before_publish) -> Result<CopiesWritten> {
      asked.push_back(request);
      const auto& copies = std::get<metadata::write_target::Copies>(request.target);
      const fs::path staging = copies.destination / ".Package.staged";
      CopiesWritten run{.folder = copies.destination / "Package", .written = 0, .skipped = {}};
      fs::create_directories(staging);
      for (const auto& item : request.items) {
        if (std::find(skip.begin(), skip.end(), item.rel_path) != skip.end()) {
          run.skipped.push_back({item.rel_path, "This file couldn't be read."});
          continue;
        }
        test::write_file(staging / item.rel_path, test::slurp(root / item.rel_path));
        ++run.written;
      }
      auto added = before_publish(staging, run.folder, run.skipped);
      staged = test::tree_of(staging);
      if (!added) {
        fs::remove_all(staging);
        return std::unexpected(added.error());
      }
      fs::rename(staging, run.folder);
      return run;
    };
  }
};

struct PackageFolder {
  test::TempDir dir;
  fs::path root = dir.path() / "Album";
  fs::path out = dir.path() / "Out";

  PackageFolder() {
    test::write_file(root / "Night Drive.wav", "mix");
    test::write_file(root / "Night Drive Instrumental.wav", "instrumental");
    fs::create_directories(out);
  }
};

TEST(MetadataPackage, APreviewNormalisesEachItemAndAppliesThePreset) {
  const fs::path nowhere = "unused";
  EXPECT_TRUE(package_preview(request_for({}, nowhere)).empty());

  auto request =
      request_for({{"a.wav", {}}, {"b.wav", {{TagField::Title, "  Night  "}, {TagField::Isrc, "GB1"}}}}, nowhere);
  const auto preview = package_preview(request);
  ASSERT_EQ(preview.size(), 2u);
  EXPECT_EQ(preview[0], (WriteItem{"a.wav", {{TagField::Description, "\u2117 2024 Vorn Records."}}}));
  EXPECT_EQ(preview[1].meta.at(TagField::Title), "Night");
  EXPECT_EQ(preview[1].meta.at(TagField::Description), "ISRC GB1. \u2117 2024 Vorn Records.");

  request.rights = {};
  EXPECT_EQ(package_preview(request)[0].meta, Tags{});
}

TEST(MetadataPackage, APackageListsTheWrittenFilesInItsSheetAndRecordsTheSheetsHash) {
  PackageFolder folder;
  CopiesStandIn copies{.root = folder.root, .skip = {"Night Drive Instrumental.wav"}, .asked = {}};
  const auto request = request_for({{"Night Drive Instrumental.wav", {{TagField::Title, "Night Drive"}}},
                                    {"Night Drive.wav", {{TagField::Title, "Night Drive"}}}},
                                   folder.out);
  const auto made = make_package(request, copies.writer());
  ASSERT_TRUE(made) << core_error_message(made.error());

  // The run wrote the previewed tags into copies, never in place.
  ASSERT_EQ(copies.asked.size(), 1u);
  EXPECT_EQ(copies.asked[0].items, package_preview(request));
  EXPECT_EQ(std::get<metadata::write_target::Copies>(copies.asked[0].target).destination, folder.out);

  EXPECT_EQ(made->folder, folder.out / "Package");
  EXPECT_EQ(made->csv, folder.out / "Package" / "Metadata.csv");
  EXPECT_EQ(made->written, 1u);
  EXPECT_EQ(made->skipped, (std::vector<SkippedFile>{{"Night Drive Instrumental.wav", "This file couldn't be read."}}));

  // Only the written file has a row; its link is worked out from the delivered files alone, so with its
  // instrumental skipped the full mix is the main version.
  const auto sheet = test::slurp(made->csv);
  EXPECT_EQ(sheet,
            "\xEF\xBB\xBF"
            "File name,Title,Description,Relation\r\n"
            "Night Drive.wav,Night Drive,\u2117 2024 Vorn Records.,Main\r\n");

  const auto record = test::slurp(made->folder / ".vorn" / "Vorn Audio package.json");
  EXPECT_EQ(record, "{\n  \"csv\": \"Metadata.csv\",\n  \"sha256\": \"" + lower_hex(sha256(sheet)) + "\"\n}");
  const std::set<std::string> whole{".vorn/", ".vorn/Vorn Audio package.json", "Metadata.csv", "Night Drive.wav"};
  EXPECT_EQ(test::tree_of(made->folder), whole);
  // The sheet and its record were in the folder before it took its name.
  EXPECT_EQ(copies.staged, whole);
}

TEST(MetadataPackage, ATemplatesRowsOfFilesNotDeliveredStayOutOfTheSheet) {
  PackageFolder folder;
  test::write_file(folder.root / "Night Drive 30s.wav", "cutdown");
  CopiesStandIn copies{.root = folder.root, .skip = {"Night Drive Instrumental.wav"}, .asked = {}};
  auto request = request_for({{"Night Drive Instrumental.wav", {{TagField::Title, "Night Drive"}}},
                              {"Night Drive.wav", {{TagField::Title, "Night Drive"}}}},
                             folder.out);
  request.rights = {};
  // The client's sheet, as imported: the delivered file's row after a skipped file's, a file left out of the
  // package ("Night Drive 30s.wav" is in the folder but not among the items) and a row that matched nothing.
  request.sheet = metadata::Template{
      .headers = {"File name", "Title", "Description", "Relation"},
      .rows = {{"Night Drive Instrumental.wav", "Old", "", ""},
               {"Night Drive 30s.wav", "Old cut", "", ""},
               {"Night Drive.wav", "Old title", "Client note", ""},
               {"Gone.wav", "Gone", "", ""}},
      .row_files = {"Night Drive Instrumental.wav", "Night Drive 30s.wav", "Night Drive.wav", std::nullopt}};
  const auto made = make_package(request, copies.writer());
  ASSERT_TRUE(made) << core_error_message(made.error());
  EXPECT_EQ(test::slurp(made->csv),
            "\xEF\xBB\xBF"
            "File name,Title,Description,Relation\r\n"
            "Night Drive.wav,Night Drive,,Main\r\n");
}

TEST(MetadataPackage, NothingIsWrittenWithoutItemsOrWhenTheRunFails) {
  PackageFolder folder;
  CopiesStandIn copies{.root = folder.root, .skip = {}, .asked = {}};
  const auto empty = make_package(request_for({}, folder.out), copies.writer());
  ASSERT_FALSE(empty);
  EXPECT_EQ(core_error_message(empty.error()), "Choose at least one file to deliver.");
  EXPECT_TRUE(copies.asked.empty());

  const CopiesWriter cancelled = [](const metadata::WriteRequest&, const BeforePublish&) -> Result<CopiesWritten> {
    return std::unexpected(vorn::cancelled());
  };
  const auto stopped = make_package(request_for({{"Night Drive.wav", {}}}, folder.out), cancelled);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(core_error_message(stopped.error()), "Stopped before finishing. Nothing was changed.");
  EXPECT_TRUE(test::tree_of(folder.out).empty());
}

TEST(MetadataPackage, ASheetThatCantBeWrittenFailsNamingItAndPublishesNothing) {
  struct Case {
    std::string what;
    std::function<void(const fs::path& staging)> spoil;
  };
  const Case cases[] = {
      // the rename over the sheet's name fails
      {"a folder under the sheet's name",
       [](const fs::path& staging) { fs::create_directories(staging / "Metadata.csv" / "inside"); }},
      // the staged file beside it can't even be made
      {"a package folder that is gone", [](const fs::path& staging) { fs::remove_all(staging); }},
  };
  for (const auto& c : cases) {
    PackageFolder folder;
    const auto package = folder.out / "Package";
    const auto staging = folder.out / ".Package.staged";
    bool published = false;
    const CopiesWriter spoiled = [&](const metadata::WriteRequest&,
                                     const BeforePublish& before_publish) -> Result<CopiesWritten> {
      test::write_file(staging / "Night Drive.wav", "mix");
      c.spoil(staging);
      VORN_TRY(before_publish(staging, package, {}));
      published = true;
      return CopiesWritten{.folder = package, .written = 1, .skipped = {}};
    };
    const auto made = make_package(request_for({{"Night Drive.wav", {}}}, folder.out), spoiled);
    ASSERT_FALSE(made) << c.what;
    // Named as the user will look for it, in the folder that was to be, never by the hidden one it was made in.
    EXPECT_TRUE(
        core_error_message(made.error()).starts_with("Couldn't access " + (package / "Metadata.csv").string() + ": "))
        << c.what << ": " << core_error_message(made.error());
    EXPECT_FALSE(published) << c.what;
    EXPECT_FALSE(fs::exists(staging / ".vorn" / "Vorn Audio package.json")) << c.what;
  }
}

TEST(MetadataPackage, TakingBackDeletesOnlyAnUnchangedSheetInsideTheFolder) {
  struct Case {
    std::string what;
    std::string record;  // the record's text; {HASH} is the sheet's SHA-256, {SHORT} its short BLAKE3 hash
    bool edit_sheet = false;
    bool sheet_goes = false;
    bool record_goes = true;
    std::string copies = "good";  // the copies record beside it: "good", "damaged" or "none"
  };
  const Case cases[] = {
      {"an unchanged sheet", R"({"csv":"Metadata.csv","sha256":"{HASH}"})", false, true, true},
      {"the record as an array", R"(["Metadata.csv","{HASH}"])", false, true, true},
      {"a record holding the short hash", R"({"csv":"Metadata.csv","sha256":"{SHORT}"})", false, true, true},
      {"a sheet edited since, short hash", R"({"csv":"Metadata.csv","sha256":"{SHORT}"})", true, false, true},
      {"a sheet edited since", R"({"csv":"Metadata.csv","sha256":"{HASH}"})", true, false, true},
      {"a sheet outside the folder", R"({"csv":"../Metadata.csv","sha256":"{HASH}"})", false, false, true},
      {"a sheet in a subfolder", R"({"csv":"sub/Metadata.csv","sha256":"{HASH}"})", false, false, true},
      {"a damaged record", R"({"csv":"Metadata.csv"})", false, false, false},
      {"a record with a key twice", R"({"csv":"Metadata.csv","csv":"x","sha256":"{HASH}"})", false, false, false},
      // The copies' undo would refuse these folders, so the package stays whole.
      {"a damaged copies record", R"({"csv":"Metadata.csv","sha256":"{HASH}"})", false, false, false, "damaged"},
      {"no copies record", R"({"csv":"Metadata.csv","sha256":"{HASH}"})", false, false, false, "none"},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    const auto folder = dir.path() / "Package";
    // A sheet of the same bytes in the parent and in a subfolder: a record naming either must not reach them.
    for (const auto& sheet : {folder / "Metadata.csv", dir.path() / "Metadata.csv", folder / "sub" / "Metadata.csv"}) {
      test::write_file(sheet, "Title\r\nNight\r\n");
    }
    auto record = c.record;
    if (const auto at = record.find("{HASH}"); at != std::string::npos) {
      record.replace(at, 6, lower_hex(sha256(test::slurp(folder / "Metadata.csv"))));
    }
    if (const auto at = record.find("{SHORT}"); at != std::string::npos) {
      record.replace(at, 7, os::short_file_hash(folder / "Metadata.csv").value());
    }
    test::write_file(folder / ".vorn" / "Vorn Audio package.json", record);
    const auto copies_record = folder / ".vorn" / "Vorn Audio metadata.json";
    if (c.copies == "good") {
      ASSERT_TRUE(metadata::write_copies_manifest(copies_record, {})) << c.what;
    } else if (c.copies == "damaged") {
      test::write_file(copies_record, "{\"files\":");
    }
    if (c.edit_sheet) test::write_file(folder / "Metadata.csv", "Title\r\nMorning\r\n");

    take_back_package_sheet(folder);

    EXPECT_EQ(fs::exists(folder / "Metadata.csv"), !c.sheet_goes) << c.what;
    EXPECT_EQ(fs::exists(folder / ".vorn" / "Vorn Audio package.json"), !c.record_goes) << c.what;
    EXPECT_TRUE(fs::exists(dir.path() / "Metadata.csv")) << c.what;
    EXPECT_TRUE(fs::exists(folder / "sub" / "Metadata.csv")) << c.what;
  }
}

TEST(MetadataPackage, TakingBackNeverReachesThroughARecordFolderThatIsALink) {
  test::TempDir dir;
  const auto folder = dir.path() / "Package";
  const auto elsewhere = dir.path() / "elsewhere";
  test::write_file(folder / "Metadata.csv", "Title\r\nNight\r\n");
  const auto hash = lower_hex(sha256(test::slurp(folder / "Metadata.csv")));
  test::write_file(elsewhere / "Vorn Audio package.json", R"({"csv":"Metadata.csv","sha256":")" + hash + "\"}");
  ASSERT_TRUE(metadata::write_copies_manifest(elsewhere / "Vorn Audio metadata.json", {}));
  fs::create_directory_symlink(elsewhere, folder / ".vorn");

  take_back_package_sheet(folder);

  EXPECT_TRUE(fs::exists(folder / "Metadata.csv"));
  EXPECT_TRUE(fs::exists(elsewhere / "Vorn Audio package.json"));
}

TEST(MetadataPackage, TakingBackAFolderWithoutARecordChangesNothing) {
  test::TempDir dir;
  test::write_file(dir.path() / "Metadata.csv", "Title\r\n");
  const auto before = test::tree_digest(dir.path());
  take_back_package_sheet(dir.path());
  EXPECT_EQ(test::tree_digest(dir.path()), before);
}

TEST(MetadataPackage, ARequestReadsWithItsDefaultsAndRefusesMissingParts) {
  const auto full = json::read_tree<PackageRequest>(nlohmann::json::parse(
      R"({"items":[{"relPath":"a.wav","meta":{"title":"A"}}],"destination":"/out",
          "preset":{"name":"P","notes":"","fills":[],"verified":false,"fromTemplate":null},
          "columns":[{"header":"Title","target":{"kind":"field","field":"title"}}]})"));
  ASSERT_TRUE(full) << full.error().text();
  EXPECT_EQ(full->rights, metadata::RightsInput{});
  EXPECT_FALSE(full->sheet);
  EXPECT_EQ(full->destination, fs::path("/out"));

  struct Refused {
    std::string json;
    std::string says;
  };
  const Refused refused[] = {
      {R"({"items":[],"destination":"/out"})", "missing field `preset`"},
      {R"({"items":[],"destination":7,"preset":{},"columns":[]})", "path string"},
      {R"({"items":[],"destination":"/o","preset":{"name":"P","notes":"","fills":[],"verified":false},
           "rights":null,"columns":[]})",
       "struct RightsInput"},
  };
  for (const auto& r : refused) {
    const auto read = json::read_tree<PackageRequest>(nlohmann::json::parse(r.json));
    ASSERT_FALSE(read) << r.json;
    EXPECT_NE(read.error().text().find(r.says), std::string::npos) << read.error().text();
  }
}

}  // namespace
}  // namespace vorn::delivery
