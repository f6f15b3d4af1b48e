#include "core/updates/install.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/sha256.hpp"
#include "tests/support/https_stand_in.hpp"
#include "tests/support/signing_key.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::updates {
namespace {

namespace fs = std::filesystem;

const std::string kPackage = "!<arch>\ndebian-binary   a stand-in package";

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The update site on the stand-in server, the test's signing key, and a stand-in installer that keeps a copy of
// the package it was handed.
class InstallUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.ready());
    const fs::path installer = work_ / "installer";
    std::ofstream(installer) << "#!/bin/sh\ncp \"$1\" '" << (work_ / "installed").string() << "'\n";
    fs::permissions(installer, fs::perms::owner_all);
    settings_.site = server_.base();
    settings_.trusted_keys = {key_.public_key()};
    settings_.https.trusted_certificates = server_.certificate();
    settings_.installer = {installer.string()};
    settings_.page_site = server_.base();
  }

  // Publishes `package` as VERSION with its entry; `change` may alter the entry's JSON text pieces.
  void publish(const std::string& version, const std::string& package, std::string url = "",
               std::optional<std::string> signature = std::nullopt, std::string size = "") {
    server_.put("vorn-audio.deb", package);
    if (url.empty()) url = server_.base() + "/vorn-audio.deb";
    if (!signature) {
      signature = test::base64_of(key_.sign(signed_update_text(version, kPlatformKey, lower_hex(sha256(package)))));
    }
    if (size.empty()) size = std::to_string(package.size());
    const std::string page = page_.empty() ? server_.base() + "/notes" : page_;
    server_.put("latest.json", R"({"version":")" + version + R"(","notes":"Faster scans","url":")" + page +
                                   R"(","platforms":{")" + std::string(kPlatformKey) + R"(":{"url":")" + url +
                                   R"(","signature":")" + *signature + R"(","size":)" + size + "}}}");
  }

  std::string install() {
    before_install_calls_ = 0;
    const auto done = install_update(settings_, "0.1.0", work_ / "Updates", [this] { ++before_install_calls_; });
    if (!done) return core_error_message(done.error());
    return *done == InstallEnd::Installed ? "installed" : "finish in the installer";
  }
  bool installer_ran() const { return fs::exists(work_ / "installed"); }
  std::vector<std::string> kept_downloads() const {
    std::vector<std::string> names;
    if (!fs::exists(work_ / "Updates")) return names;
    for (const auto& entry : fs::directory_iterator(work_ / "Updates")) names.push_back(entry.path().filename());
    return names;
  }

  test::HttpsStandIn server_;
  test::TempDir work_;
  test::SigningKey key_;
  UpdateSettings settings_;
  std::string page_;  // the manifest's page about the update; the site's "/notes" when empty
  int before_install_calls_ = 0;
};

TEST_F(InstallUpdate, ANewerSignedVersionIsFoundDownloadedAndHandedToTheInstaller) {
  publish("0.2.0", kPackage);
  const UpdateInfo info = check_for_update(settings_, "0.1.0 (build x)", "0.1.0").value();
  EXPECT_EQ(info.latest, "0.2.0");
  EXPECT_EQ(info.notes, "Faster scans");
  EXPECT_EQ(info.url, server_.base() + "/notes");
  EXPECT_TRUE(info.can_install);

  UpdateSettings no_installer = settings_;
  no_installer.installer.clear();
  EXPECT_FALSE(check_for_update(no_installer, "0.1.0", "0.1.0").value().can_install);

  EXPECT_EQ(install(), "installed");
  EXPECT_EQ(before_install_calls_, 1);
  EXPECT_EQ(read_text(work_ / "installed"), kPackage);
  EXPECT_EQ(kept_downloads(), std::vector<std::string>{"vorn-audio-0.2.0.deb"});
  struct stat facts {};
  ASSERT_EQ(::stat((work_ / "Updates" / "vorn-audio-0.2.0.deb").c_str(), &facts), 0);
  EXPECT_EQ(facts.st_mode & 0777, 0444u);
}

// The maker signs the version with the white space around it taken off; a manifest that keeps some is the same
// update, not a damaged one.
TEST_F(InstallUpdate, AVersionWithSpaceAroundItIsTheSameUpdate) {
  publish(" 0.2.0 ", kPackage);
  const UpdateInfo info = check_for_update(settings_, "0.1.0", "0.1.0").value();
  EXPECT_EQ(info.latest, "0.2.0");
  EXPECT_TRUE(info.can_install);
  EXPECT_EQ(install(), "installed");
  EXPECT_EQ(kept_downloads(), std::vector<std::string>{"vorn-audio-0.2.0.deb"});
}

TEST_F(InstallUpdate, ADownloadThatFailsForAMomentIsTriedTwiceMore) {
  publish("0.2.0", kPackage);
  server_.busy_for("vorn-audio.deb", 2);
  EXPECT_EQ(install(), "installed");
  EXPECT_EQ(read_text(work_ / "installed"), kPackage);

  // A server still busy after the third try: the download fails and nothing is kept.
  fs::remove(work_ / "installed");
  fs::remove_all(work_ / "Updates");
  server_.busy_for("vorn-audio.deb", 3);
  EXPECT_EQ(install(),
            "The update couldn't be downloaded. Check the internet connection and try again; nothing was changed.");
  EXPECT_FALSE(installer_ran());
  EXPECT_EQ(kept_downloads(), std::vector<std::string>{});
}

// An installer that may only show the package is taken at its word only when the package system then has the new
// version installed; else the user is to finish in its window.
TEST_F(InstallUpdate, AnInstallerThatOnlyShowsThePackageIsDoneWhenTheNewVersionIsInstalled) {
  publish("0.2.0", kPackage);
  struct Case {
    std::string what;
    std::string script;  // the query's shell text; empty for a query program that isn't there
    std::string end;
  };
  const std::vector<Case> cases = {
      {"the new version", "printf '0.2.0'", "installed"},
      {"a later one, with a Debian revision", "printf '0.3.0-1\\n'", "installed"},
      {"still the old one", "printf '0.1.0'", "finish in the installer"},
      {"not installed at all", "echo 'no packages found matching vorn-audio' >&2; exit 1", "finish in the installer"},
      {"nothing printed", "exit 0", "finish in the installer"},
      {"no query program", "", "finish in the installer"},
  };
  for (const auto& c : cases) {
    const fs::path query = work_ / "installed-version";
    fs::remove(query);
    if (!c.script.empty()) {
      std::ofstream(query) << "#!/bin/sh\n" << c.script << "\n";
      fs::permissions(query, fs::perms::owner_all);
    }
    fs::remove(work_ / "installed");
    settings_.installed_version = {query.string(), "vorn-audio"};
    EXPECT_EQ(install(), c.end) << c.what;
    EXPECT_TRUE(installer_ran()) << c.what;
    EXPECT_EQ(before_install_calls_, 1) << c.what;
  }
}

// The download is heard as it goes and can be stopped: a stopped one leaves no file and runs nothing.
TEST_F(InstallUpdate, TheDownloadIsHeardAsItGoesAndAStopLeavesNothing) {
  const std::string big = kPackage + std::string(3 * 1024 * 1024, 'x');
  publish("0.2.0", big);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> heard;
  std::atomic<bool> stop{false};
  net::DownloadWatch watch;
  watch.stop = &stop;
  watch.progress = [&](std::uint64_t done, std::uint64_t total) {
    heard.emplace_back(done, total);
    stop = true;
  };
  const auto stopped = install_update(
      settings_, "0.1.0", work_ / "Updates", [this] { ++before_install_calls_; }, watch);
  ASSERT_FALSE(stopped);
  EXPECT_TRUE(stopped.error().is<error::Cancelled>());
  ASSERT_FALSE(heard.empty());
  EXPECT_LT(heard.back().first, big.size());
  EXPECT_EQ(before_install_calls_, 0);
  EXPECT_FALSE(installer_ran());
  EXPECT_TRUE(kept_downloads().empty()) << kept_downloads().front();

  // A Stop heard with the last byte stops it too: whether or not the download had ended, nothing is installed.
  heard.clear();
  stop = false;
  watch.progress = [&](std::uint64_t done, std::uint64_t total) {
    heard.emplace_back(done, total);
    if (total > 0 && done == total) stop = true;
  };
  const auto late = install_update(
      settings_, "0.1.0", work_ / "Updates", [this] { ++before_install_calls_; }, watch);
  ASSERT_FALSE(late);
  EXPECT_TRUE(late.error().is<error::Cancelled>());
  EXPECT_EQ(before_install_calls_, 0);
  EXPECT_FALSE(installer_ran());
  EXPECT_TRUE(kept_downloads().empty()) << kept_downloads().front();

  // Left to run, it is heard growing to the announced size, and installed.
  heard.clear();
  stop = false;
  watch.progress = [&](std::uint64_t done, std::uint64_t total) { heard.emplace_back(done, total); };
  ASSERT_TRUE(install_update(settings_, "0.1.0", work_ / "Updates", {}, watch));
  ASSERT_GE(heard.size(), 2u);
  EXPECT_TRUE(std::ranges::is_sorted(heard));
  EXPECT_EQ(heard.back(), std::make_pair(std::uint64_t{big.size()}, std::uint64_t{big.size()}));
  EXPECT_EQ(read_text(work_ / "installed"), big);
}

TEST_F(InstallUpdate, EachUnsafeUpdateIsRefusedWithASentenceAndNothingRun) {
  const std::string authority = server_.authority();
  const std::string not_signed(kNotSigned);
  const std::string manual = "This update has to be downloaded from the website.";
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::string sentence;
  };
  const std::vector<Case> cases = {
      {"a bad signature", [&] { publish("0.2.0", kPackage, "", test::base64_of(key_.sign("something else"))); },
       not_signed},
      {"a small-order key",
       [&] {
         publish("0.2.0", kPackage, "", test::base64_of(key_.identity_forgery()));
         settings_.trusted_keys = {test::kIdentityPoint};
       },
       not_signed},
      {"a version that climbs out of the folder", [&] { publish("0.2.0/../../../bin/evil", kPackage); },
       "The update information is damaged (its version isn't a plain version number)."},
      {"a host that only begins with the site's",
       [&] { publish("0.2.0", kPackage, "https://" + authority + ".evil.example/vorn-audio.deb"); }, manual},
      {"plain http", [&] { publish("0.2.0", kPackage, "http://" + authority + "/vorn-audio.deb"); }, manual},
      // A size that differs from the entry's either way, one byte past it included, is the same fault.
      {"more than the entry's size",
       [&] { publish("0.2.0", kPackage + "and a tail", "", std::nullopt, std::to_string(kPackage.size())); },
       std::string(kIncomplete)},
      {"one byte more than the entry's size",
       [&] { publish("0.2.0", kPackage + "!", "", std::nullopt, std::to_string(kPackage.size())); },
       std::string(kIncomplete)},
      {"less than the entry's size",
       [&] { publish("0.2.0", kPackage, "", std::nullopt, std::to_string(kPackage.size() + 1)); },
       std::string(kIncomplete)},
      {"more than the ceiling",
       [&] {
         publish("0.2.0", kPackage, "", std::nullopt, "null");
         settings_.max_bytes = 8;
       },
       std::string(kTooBig)},
      {"not newer", [&] { publish("0.1.0", kPackage); }, "You already have the latest version."},
      // Downloads follow no redirect: the connection was fine, and trying again gets the same answer.
      {"a package sent on elsewhere",
       [&] {
         publish("0.2.0", kPackage, server_.base() + "/old/vorn-audio.deb");
         server_.moves("old/vorn-audio.deb", server_.base() + "/vorn-audio.deb");
       },
       "The update site sent the download on to another address, which Vorn doesn't follow, so nothing was "
       "changed. Download the update from the website instead."},
  };
  for (const auto& c : cases) {
    const UpdateSettings kept = settings_;
    c.arrange();
    EXPECT_EQ(install(), c.sentence) << c.what;
    EXPECT_FALSE(installer_ran()) << c.what;
    EXPECT_EQ(before_install_calls_, 0) << c.what;
    EXPECT_TRUE(kept_downloads().empty()) << c.what;
    settings_ = kept;
  }
}

std::string check_sentence(const Result<UpdateInfo>& checked) {
  return checked ? "answered" : core_error_message(checked.error());
}

// The page offered is one the program may open: the manifest's own only on the product's website, else that
// website's download page; a manifest can't send the user to a look-alike address.
TEST_F(InstallUpdate, TheUpdatesPageIsOnTheProductsWebsite) {
  settings_.page_site = "https://vorn.audio";
  const struct {
    std::string manifest_page;
    std::string offered;
  } cases[] = {
      {"https://vorn.audio/notes/0.2.0", "https://vorn.audio/notes/0.2.0"},
      {"https://vorn.audio", "https://vorn.audio"},
      {server_.base() + "/notes", "https://vorn.audio/download"},
      {"https://vorn.audio.example.com/notes", "https://vorn.audio/download"},
      {"https://vorn.audiox/notes", "https://vorn.audio/download"},
      {"http://vorn.audio/notes", "https://vorn.audio/download"},
  };
  for (const auto& c : cases) {
    page_ = c.manifest_page;
    publish("0.2.0", kPackage);
    const auto info = check_for_update(settings_, "0.1.0", "0.1.0");
    ASSERT_TRUE(info.has_value()) << c.manifest_page;
    EXPECT_EQ(info->url, c.offered) << c.manifest_page;
  }
}

TEST_F(InstallUpdate, WithoutTheSiteTheCheckAndTheInstallSayWhy) {
  settings_.site = "https://127.0.0.1:1";
  EXPECT_EQ(check_sentence(check_for_update(settings_, "0.1.0", "0.1.0")),
            "Vorn couldn't reach 127.0.0.1:1. Try again later.");
  EXPECT_EQ(install(), "Vorn couldn't reach 127.0.0.1:1. Try again later.");
  // A site whose certificate isn't trusted is as good as none.
  settings_ = UpdateSettings{server_.base(), {key_.public_key()}, {}, {"/bin/true"}};
  publish("0.2.0", kPackage);
  EXPECT_EQ(check_sentence(check_for_update(settings_, "0.1.0", "0.1.0")),
            "Vorn couldn't reach " + server_.authority() + ". Try again later.");
  // A site that answers with the same version is reached, and nothing is newer.
  settings_.https.trusted_certificates = server_.certificate();
  publish("0.1.0", kPackage);
  const auto same = check_for_update(settings_, "0.1.0", "0.1.0");
  ASSERT_TRUE(same) << check_sentence(same);
  EXPECT_FALSE(same->latest.has_value());
  EXPECT_FALSE(same->can_install);
}

// A site that was reached but answered with no manifest says so, where "couldn't reach" sends the user to check a
// connection that works.
TEST_F(InstallUpdate, ASiteThatAnswersWithNoManifestSaysItsInformationIsDamaged) {
  const struct {
    const char* what;
    std::string manifest;
    std::string sentence;
  } cases[] = {
      {"longer than 1 MiB", R"({"version":"0.2.0","notes":")" + std::string(1024 * 1024, 'a') + R"("})",
       "The update information is damaged (it's longer than 1 MiB)."},
      {"not JSON", "<html>Not here</html>", "The update information is damaged (expected value at line 1 column 1)."},
  };
  for (const auto& c : cases) {
    server_.put("latest.json", c.manifest);
    EXPECT_EQ(check_sentence(check_for_update(settings_, "0.1.0", "0.1.0")), c.sentence) << c.what;
    EXPECT_EQ(install(), c.sentence) << c.what;
    EXPECT_FALSE(installer_ran()) << c.what;
    EXPECT_TRUE(kept_downloads().empty()) << c.what;
  }
}

}  // namespace
}  // namespace vorn::updates
