// Tag sheets as a script reaches them through `vorn-audio invoke`: the every-field layout, an export in it and the
// same sheet imported again.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/support/invoke_program.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn {
namespace {

using nlohmann::json;

// Three runs of the program share one home folder, and each feeds the next: the columns of the
// first shape the export, and the exported text becomes the sheet that the last one imports.
TEST(MetaSheetInvoke, AnEveryFieldExportImportsBackOntoTheSameFiles) {
  const test::TempDir home;
  const test::TempDir work;

  const auto mapping = test::invoke_program(VORN_PROGRAM, home.path(), {"meta_vorn_mapping", "{}"});
  ASSERT_EQ(mapping.code, 0) << mapping.errors;
  // Fatal, because indexing an empty result list on the next line would be undefined.
  ASSERT_EQ(mapping.results.size(), 1u);
  const json columns = mapping.results[0]["columns"];
  ASSERT_EQ(columns.size(), 26u);

  // Both files carry the same title, and only the second has a vocals value. Neither states a link
  // to the other.
  const json files = json::parse(R"([
      {"relPath":"Mixes/Night Drive.wav","meta":{"title":"Night Drive","isrc":"GBABC2400001","bpm":"120"}},
      {"relPath":"Mixes/Night Drive Instrumental.wav","meta":{"title":"Night Drive","vocals":"Instrumental"}}])");
  const auto exported = test::invoke_program(
      VORN_PROGRAM, home.path(),
      {"meta_export_csv", json{{"files", files}, {"columns", columns}, {"template", nullptr}}.dump()});
  ASSERT_EQ(exported.code, 0) << exported.errors;
  ASSERT_EQ(exported.results.size(), 1u);
  const auto text = exported.results[0].get<std::string>();
  EXPECT_NE(text.find("File name,Path,Title,Artist"), std::string::npos) << text;
  // The instrumental's link was worked out from the paths: another version of the full mix.
  EXPECT_NE(text.find(",Alternate,Night Drive,Night Drive.wav,Instrumental\r\n"), std::string::npos) << text;

  const auto sheet = work.path() / "sheet.csv";
  // Binary mode keeps the \r\n row ends as exported. The unnamed stream closes at the end of this
  // statement, so the sheet is complete on disk before the import starts.
  std::ofstream(sheet, std::ios::binary) << text;
  // With empty meta, the values compared below can't be an echo of the request.
  const json empty_files = json::parse(R"([{"relPath":"Mixes/Night Drive.wav","meta":{}},
                                           {"relPath":"Mixes/Night Drive Instrumental.wav","meta":{}}])");
  const auto imported = test::invoke_program(
      VORN_PROGRAM, home.path(), {"meta_import_csv", json{{"path", sheet.string()}, {"files", empty_files}}.dump()});
  ASSERT_EQ(imported.code, 0) << imported.errors;
  ASSERT_EQ(imported.results.size(), 1u);
  const auto rows = imported.results[0]["rows"];
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["relPath"], "Mixes/Night Drive.wav");
  EXPECT_EQ(rows[0]["matchedBy"], "path");
  EXPECT_EQ(rows[0]["values"], files[0]["meta"]);
  // Whole objects are compared, so the link columns exported for the instrumental must not come
  // back as values of its own.
  EXPECT_EQ(rows[1]["values"], files[1]["meta"]);
  EXPECT_TRUE(imported.results[0]["filesWithoutRow"].empty());
}

}  // namespace
}  // namespace vorn
