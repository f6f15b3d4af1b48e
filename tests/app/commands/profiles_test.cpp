#include "app/commands/profiles.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "app/context.hpp"
#include "core/base/base64.hpp"
#include "tests/support/app_folders.hpp"
#include "tests/support/audit_entries.hpp"
#include "tests/support/calls.hpp"
#include "tests/support/logos.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::app {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using namespace std::string_literals;

constexpr std::uint64_t kTwoMiB = 2'097'152;

// The profile commands behind a dispatcher, with a folder of pictures.
class ProfileCommands : public ::testing::Test {
 protected:
  ProfileCommands() {
    register_profile_commands(dispatcher_);
    folder_ = fs::canonical(dir_.path());
  }

  Answer send(std::string name, const Json& args) {
    return test::call_and_wait(dispatcher_, app_, std::move(name), args.dump());
  }

  fs::path picture(std::string_view name, std::string_view bytes) const {
    dir_.write(name, bytes);
    return folder_ / name;
  }

  test::TempDir dir_;
  fs::path folder_;
  AppContext app_;
  Dispatcher dispatcher_;
};

// A readable PNG followed by zeros up to `size` bytes.
std::string png_of_size(std::uint64_t size) {
  std::string png = test::png_logo(20, 10, true);
  png.resize(size, '\0');
  return png;
}

TEST_F(ProfileCommands, BrandLogoAnswersTheLogoOfAPngOfUpTo2MiB) {
  const std::string png = png_of_size(kTwoMiB);
  const auto answer = send("brand_logo", {{"path", picture("Studio logo.png", png).string()}});
  ASSERT_TRUE(answer.ok) << answer.json;
  // Compact, with its keys in order.
  const std::string data = base64_encode(png);
  EXPECT_EQ(answer.json, R"({"mime":"image/png","data":")" + data + R"(","fileName":"Studio logo.png"})");
}

TEST_F(ProfileCommands, BrandLogoAnswersAJpegAsOne) {
  const std::string jpeg = test::jpeg_logo(64, 32);
  if (jpeg.empty()) GTEST_SKIP() << "ffmpeg isn't installed";
  // The extension says PNG; the bytes decide.
  const auto answer = send("brand_logo", {{"path", picture("logo.png", jpeg).string()}});
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(Json::parse(answer.json),
            (Json{{"mime", "image/jpeg"}, {"data", base64_encode(jpeg)}, {"fileName", "logo.png"}}));
}

TEST_F(ProfileCommands, BrandLogoRefusesWhatCantBeALogo) {
  const fs::path gif = picture("logo.gif", "GIF89a\x01\0\x01\0\x80\0\0"s);
  const fs::path over = picture("big.png", png_of_size(kTwoMiB + 1));
  const fs::path stub = picture("stub.jpg", "\xFF\xD8\xFF\xE0\0"s);
  struct Case {
    std::string_view what;
    Json args;
    std::string sentence;
  };
  const std::vector<Case> cases = {
      {"a GIF", {{"path", gif.string()}}, "The logo has to be a PNG or JPEG image."},
      {"a PNG a byte over 2 MiB",
       {{"path", over.string()}},
       "That logo is over 2 MB. Save a smaller copy (a few hundred pixels wide is plenty) and try again."},
      // Taken for a JPEG by its first bytes, but a logo is only given out when it can be drawn.
      {"five bytes starting FF D8 FF",
       {{"path", stub.string()}},
       "The logo couldn't be read (no image size found). Save it again as a PNG or JPEG and try again."},
      {"a relative path", {{"path", "logo.png"}}, "That location isn't a full path Vorn can open."},
      {"a file that isn't there",
       {{"path", (folder_ / "gone.png").string()}},
       "That folder or file can't be found. It may have been moved or the drive disconnected."},
  };
  for (const auto& c : cases) EXPECT_EQ(test::sentence(send("brand_logo", c.args)), c.sentence) << c.what;

  const auto no_path = send("brand_logo", Json::object());
  EXPECT_FALSE(no_path.ok);
  EXPECT_NE(no_path.json.find("path"), std::string::npos) << no_path.json;
}

TEST_F(ProfileCommands, SaveCleansTheProfileAndOpenGivesItBack) {
  const Json profile = {
      {"vornprofile", 7},
      {"name", "  House "},
      {"style", {{"names", {{"drums", "Drums"}, {"leadVocal", "Voix"}}}, {"colours", {{"keys", "1f6feb"}}}}},
      {"branding", {{"name", ""}, {"creditVorn", false}}}};
  const auto saved = send("profile_save", {{"path", (folder_ / "House").string()}, {"profile", profile}});
  ASSERT_TRUE(saved.ok) << saved.json;
  EXPECT_EQ(saved.json, "null");
  for (const auto& entry : fs::directory_iterator(folder_)) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".House")) << "left behind: " << entry.path();
  }
  const auto opened = send("profile_open", {{"path", (folder_ / "House.vornprofile").string()}});
  ASSERT_TRUE(opened.ok) << opened.json;
  const Json back = Json::parse(opened.json);
  EXPECT_EQ(back["vornprofile"], 1);
  EXPECT_EQ(back["name"], "House");
  EXPECT_EQ(back["style"], Json::parse(R"({"names":{"vocals":"Voix"},"colours":{"keys":"#1F6FEB"}})"));
  EXPECT_TRUE(back["branding"].is_null());
  // The keys in the file's order.
  EXPECT_TRUE(opened.json.starts_with(R"({"vornprofile":1,"name":"House","revision":1,"author":"")")) << opened.json;
}

std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(ProfileCommands, SaveAddsTheExtensionToEveryNameAndTouchesNoOtherFile) {
  struct Case {
    std::string given;
    std::string written;
  };
  const Case cases[] = {
      {"Mix v1.5", "Mix v1.5.vornprofile"},
      {"a.b.c", "a.b.c.vornprofile"},
      {"x.vornprofile", "x.vornprofile"},
  };
  // Each name beside the profiles that taking its last dot for an extension would have saved over.
  const std::vector<std::string> neighbours = {"Mix v1.vornprofile", "Mix v1.5", "a.b.vornprofile", "a.b.c",
                                               "x.vornprofile"};
  for (const Case& c : cases) {
    test::TempDir dir;
    const fs::path folder = fs::canonical(dir.path());
    for (const auto& name : neighbours) dir.write(name, "kept: " + name);
    const Json profile = {{"vornprofile", 1}, {"name", "Mix"}};
    const auto saved = send("profile_save", {{"path", (folder / c.given).string()}, {"profile", profile}});
    ASSERT_TRUE(saved.ok) << c.given << ": " << saved.json;

    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    std::set<std::string> expected(neighbours.begin(), neighbours.end());
    expected.insert(c.written);
    EXPECT_EQ(names, expected) << c.given;
    for (const auto& name : neighbours) {
      if (name != c.written) EXPECT_EQ(file_text(folder / name), "kept: " + name) << c.given << " touched " << name;
    }
    const auto opened = send("profile_open", {{"path", (folder / c.written).string()}});
    ASSERT_TRUE(opened.ok) << c.given << ": " << opened.json;
    EXPECT_EQ(Json::parse(opened.json)["name"], "Mix") << c.given;
  }
}

// A save renames its new file into the name, which the folder allows whatever the file's own mode says: a profile
// the studio locked must be left as it was, and still read-only.
TEST_F(ProfileCommands, SaveLeavesAReadOnlyProfileAsItWas) {
  const fs::path folder = fs::canonical(dir_.path());
  const fs::path target = folder / "House.vornprofile";
  std::ofstream(target) << "the house profile";
  constexpr auto kReadOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  fs::permissions(target, kReadOnly, fs::perm_options::replace);

  const Json profile = {{"vornprofile", 1}, {"name", "House"}};
  EXPECT_EQ(test::sentence(send("profile_save", {{"path", (folder / "House").string()}, {"profile", profile}})),
            "Couldn't save the profile: that file is read-only, so Vorn won't replace it. Make it writable first, or "
            "save under another name.");
  EXPECT_EQ(file_text(target), "the house profile");
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, kReadOnly);
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++entries;
  EXPECT_EQ(entries, 1u) << "no staged file is left";
}

TEST_F(ProfileCommands, OpenAnswersTheReadersSentences) {
  const fs::path newer = picture("newer.vornprofile", R"({"vornprofile":2})");
  const fs::path damaged = picture("damaged.vornprofile", R"({"vornprofile":1,"name":"A","revision":1.5})");
  EXPECT_EQ(test::sentence(send("profile_open", {{"path", newer.string()}})),
            "This profile was made by a newer version of Vorn. Update Vorn to open it.");
  EXPECT_EQ(test::sentence(send("profile_open", {{"path", damaged.string()}})),
            "This studio profile is damaged or incomplete: invalid type: floating point `1.5`, expected u32.");
}

TEST_F(ProfileCommands, CheckAnswersTheSummaryThenTheProblems) {
  const Json profile = {{"vornprofile", 9},
                        {"name", " "},
                        {"naming", {false, false, ""}},
                        {"lexicon", {{"Kick", "drums", nullptr}, {"kick", "drums", nullptr}}}};
  const auto checked = send("profile_check", {{"profile", profile}});
  ASSERT_TRUE(checked.ok) << checked.json;
  EXPECT_EQ(Json::parse(checked.json),
            Json::parse(R"([["Naming: unnumbered tracks","2 naming terms"],)"
                        R"(["The profile needs a name.","The naming term \"kick\" is there twice."]])"));
  const auto refused = send("profile_check", {{"profile", {{"name", "A"}}}});
  EXPECT_FALSE(refused.ok);
  EXPECT_NE(refused.json.find("missing field `vornprofile`"), std::string::npos) << refused.json;
}

TEST_F(ProfileCommands, AppliedIsRecordedInTheAuditTrail) {
  const test::AppFolders folders;
  const auto applied = send("profile_applied", {{"name", "House"}, {"revision", 3}});
  ASSERT_TRUE(applied.ok) << applied.json;
  const auto entries = test::audit_entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].summary, "Studio profile \"House\" (revision 3) applied");
  EXPECT_EQ(entries[0].action, audit::AuditAction::ProfileApplied);
}

}  // namespace
}  // namespace vorn::app
