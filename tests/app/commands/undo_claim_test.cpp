#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/commands/register.hpp"
#include "app/context.hpp"
#include "app/state/app_state.hpp"
#include "tests/support/app_folders.hpp"
#include "tests/support/audit_entries.hpp"
#include "tests/support/calls.hpp"
#include "tests/support/file_tree.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::app {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using test::call_and_wait;
using test::sentence;

// A double-click on Undo sends two undos of one folder: the second must wait its turn with a sentence, not
// race the first over the same files and report them replaced or gone.
TEST(UndoClaims, EveryUndoOfAWrittenFolderIsRefusedWhileAnotherUndoHoldsIt) {
  test::AppFolders folders;
  test::TempDir dir;
  Dispatcher dispatcher;
  register_commands(dispatcher);
  AppContext app;
  const fs::path folder = fs::canonical(dir.path()) / "Written";
  fs::create_directories(folder);
  test::write_file(folder / "a.wav", "not audio");
  const auto before = test::tree_digest(folder);

  struct Case {
    std::string command;
    std::string arg;
  };
  const std::vector<Case> cases = {
      {"cutdown_undo", "folder"}, {"fix_undo", "folder"},           {"meta_undo_copies", "outDir"},
      {"undo_build", "outDir"},   {"undo_organise_copy", "outDir"}, {"meta_package_undo", "folder"},
  };
  auto held = claim_undo(app.state, folder);
  ASSERT_TRUE(held.has_value());
  for (const auto& c : cases) {
    // The same folder named another way is the same folder.
    const json args = {{c.arg, folder.string() + "/"}};
    EXPECT_EQ(sentence(call_and_wait(dispatcher, app, c.command, args.dump())),
              "Vorn is already undoing this. Wait for it to finish.")
        << c.command;
  }
  EXPECT_EQ(test::tree_digest(folder), before);
  EXPECT_TRUE(test::audit_entries().empty());

  // Another folder isn't held, and the claim goes with its holder.
  EXPECT_TRUE(claim_undo(app.state, dir.path() / "Other").has_value());
  { const auto moved = std::move(*held); }
  EXPECT_TRUE(claim_undo(app.state, folder).has_value());
}

}  // namespace
}  // namespace vorn::app
