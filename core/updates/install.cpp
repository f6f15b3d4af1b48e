#include "core/updates/install.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fmt/format.h>
#include <system_error>
#include <thread>

#include "core/base/error.hpp"
#include "core/base/text.hpp"
#include "core/os/file.hpp"
#include "core/os/process.hpp"

namespace vorn::updates {

namespace {

// Waits `pause`, or less when `stop` is raised meanwhile; whether it waited the whole time.
bool wait_unless_stopped(std::chrono::milliseconds pause, const std::atomic<bool>* stop) {
  constexpr std::chrono::milliseconds kStep{50};
  for (auto waited = std::chrono::milliseconds(0); waited < pause; waited += kStep) {
    if (stop != nullptr && stop->load()) return false;
    std::this_thread::sleep_for(kStep);
  }
  return stop == nullptr || !stop->load();
}

namespace fs = std::filesystem;

constexpr std::uint64_t kManifestBytes = 1024 * 1024;
constexpr std::chrono::seconds kManifestTime{8};
constexpr std::chrono::seconds kDownloadTime{900};
// A download that fails for a moment (the server busy, the connection dropped) is tried twice more, after 1 and then
// 2 seconds, as curl's own retries would.
constexpr int kDownloadRetries = 2;
constexpr std::size_t kNotesChars = 300;
constexpr std::string_view kNotDownloaded =
    "The update couldn't be downloaded. Check the internet connection and try again; nothing was changed.";
// The site answered, so the connection is fine: what it sent isn't update information.
constexpr std::string_view kManifestTooLong = "The update information is damaged (it's longer than 1 MiB).";
// Downloads follow no redirect (the package comes from the update site's own host only), so the connection is fine
// and trying again gets the same answer.
constexpr std::string_view kRedirected =
    "The update site sent the download on to another address, which Vorn doesn't follow, so nothing was changed. "
    "Download the update from the website instead.";

std::string site_authority(const UpdateSettings& settings) {
  return std::string(net::https_authority(settings.site + "/").value_or(""));
}

CoreError sentence(std::string_view text) { return message_error(std::string(text)); }

CoreError unreachable(std::string_view host) {
  return message_error(fmt::format("Vorn couldn't reach {}. Try again later.", host));
}

// The download's file, open for reading and writing, removed again unless it is kept.
class DownloadFile {
 public:
  static Result<DownloadFile> create(fs::path path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return std::unexpected(io_error_errno(path, errno));
    return DownloadFile(fd, std::move(path));
  }
  DownloadFile(DownloadFile&& other) noexcept
      : file_(std::move(other.file_)), path_(std::move(other.path_)), kept_(std::exchange(other.kept_, true)) {}
  DownloadFile(const DownloadFile&) = delete;
  DownloadFile& operator=(const DownloadFile&) = delete;
  DownloadFile& operator=(DownloadFile&&) = delete;
  ~DownloadFile() {
    if (!kept_) {
      std::error_code ignored;
      fs::remove(path_, ignored);
    }
  }

  os::ReadFile& file() { return file_; }
  int fd() const { return file_.fd(); }
  const fs::path& path() const { return path_; }

  // Renames the verified file to `target`, read-only; the open file is the one now under that name.
  Result<void> keep_as(const fs::path& target) {
    if (::fchmod(fd(), 0444) != 0) return std::unexpected(io_error_errno(path_, errno));
    if (::fsync(fd()) != 0) return std::unexpected(io_error_errno(path_, errno));
    if (std::rename(path_.c_str(), target.c_str()) != 0) return std::unexpected(io_error_errno(target, errno));
    path_ = target;
    kept_ = true;
    return {};
  }

  // Whether `path_` still names the open file, unchanged since it was verified.
  bool still_the_verified_file(const struct stat& verified) const {
    struct stat now {};
    if (::lstat(path_.c_str(), &now) != 0 || !S_ISREG(now.st_mode)) return false;
    return now.st_dev == verified.st_dev && now.st_ino == verified.st_ino && now.st_size == verified.st_size &&
           now.st_mtim.tv_sec == verified.st_mtim.tv_sec && now.st_mtim.tv_nsec == verified.st_mtim.tv_nsec;
  }

 private:
  DownloadFile(int fd, fs::path path) : file_(os::ReadFile::adopt(fd, path)), path_(std::move(path)) {}
  os::ReadFile file_;
  fs::path path_;
  bool kept_ = false;
};

// Whether the package system says `version` (or a later one) is installed; a question it can't answer (the
// package not installed at all, the tool missing) is a no.
bool installed_version_is(const std::vector<std::string>& query, std::string_view version) {
  os::Command command;
  command.program = query.front();
  command.args.assign(query.begin() + 1, query.end());
  const auto printed = os::run_capture(command);
  if (!printed || !printed->status.success()) return false;
  const std::string_view installed = trim_unicode_space(printed->stdout_bytes);
  return !installed.empty() && !version_is_newer(version, installed);
}

}  // namespace

namespace {

// The manifest, or why there is none: the site not reached (no answer, an error status), or reached with an answer
// that is no manifest, which "couldn't reach" would hide.
Result<Manifest> read_manifest(const UpdateSettings& settings) {
  net::HttpsOptions options = settings.https;
  options.time_limit = kManifestTime;
  const auto body = net::https_get(settings.site + "/latest.json", kManifestBytes, options);
  if (!body && body.error().too_big) return std::unexpected(sentence(kManifestTooLong));
  if (!body) return std::unexpected(unreachable(site_authority(settings)));
  return parse_update_manifest(*body);
}

}  // namespace

std::optional<Manifest> fetch_update_manifest(const UpdateSettings& settings) {
  auto manifest = read_manifest(settings);
  if (!manifest) return std::nullopt;
  return std::move(*manifest);
}

Result<UpdateInfo> check_for_update(const UpdateSettings& settings, std::string current_text,
                                    std::string_view running_version) {
  UpdateInfo info;
  info.current = std::move(current_text);
  const auto manifest = VORN_TRY(read_manifest(settings));
  if (manifest.version.empty() || !version_is_newer(manifest.version, running_version)) return info;
  info.latest = manifest.version;
  const std::string notes = first_characters(manifest.notes, kNotesChars);
  if (!notes.empty()) info.notes = notes;
  const bool on_page_site = manifest.url == settings.page_site || manifest.url.starts_with(settings.page_site + "/");
  info.url = on_page_site && !settings.page_site.empty() ? manifest.url : settings.page_site + "/download";
  info.can_install = !settings.installer.empty() && version_fits_file_name(manifest.version) &&
                     platform_update(manifest, settings.platform_key, site_authority(settings)).has_value();
  return info;
}

std::string update_file_name(std::string_view version) { return fmt::format("vorn-audio-{}.deb", version); }

Result<InstallEnd> install_update(const UpdateSettings& settings, std::string_view running_version,
                                  const fs::path& updates_folder, const std::function<void()>& before_install,
                                  const net::DownloadWatch& watch) {
  const std::string host = site_authority(settings);
  const auto manifest = VORN_TRY(read_manifest(settings));
  if (!version_is_newer(manifest.version, running_version)) {
    return std::unexpected(sentence("You already have the latest version."));
  }
  // The version becomes part of a file name: only a plain one does.
  if (!version_fits_file_name(manifest.version)) {
    return std::unexpected(sentence("The update information is damaged (its version isn't a plain version number)."));
  }
  const auto entry = platform_update(manifest, settings.platform_key, host);
  if (!entry) return std::unexpected(sentence("This update has to be downloaded from the website."));
  if (settings.installer.empty())
    return std::unexpected(sentence("This update has to be downloaded from the website."));

  std::error_code error;
  fs::create_directories(updates_folder, error);
  if (error) {
    return std::unexpected(
        message_error("Couldn't make the download folder: " + friendly_io_error(IoError::from_errno(error.value()))));
  }
  const fs::path target = updates_folder / update_file_name(manifest.version);
  fs::path partial = target;
  partial += ".partial";
  auto download = VORN_TRY(DownloadFile::create(partial));

  // Nothing past the size the entry gives (or the ceiling) is taken: a bigger answer isn't this update.
  const std::uint64_t cap = entry->size ? std::min(*entry->size, settings.max_bytes) : settings.max_bytes;
  net::HttpsOptions options = settings.https;
  options.time_limit = kDownloadTime;
  auto got = net::https_download(entry->url, download.fd(), cap, options, watch);
  for (int retry = 1; retry <= kDownloadRetries && !got && got.error().transient; ++retry) {
    // What a failed try wrote is dropped: the next one starts the file again.
    if (::ftruncate(download.fd(), 0) != 0 || ::lseek(download.fd(), 0, SEEK_SET) != 0) break;
    if (!wait_unless_stopped(std::chrono::seconds(1 << (retry - 1)), watch.stop)) return std::unexpected(cancelled());
    got = net::https_download(entry->url, download.fd(), cap, options, watch);
  }
  if (!got && got.error().stopped) return std::unexpected(cancelled());
  if (!got && got.error().status >= 300 && got.error().status <= 399) return std::unexpected(sentence(kRedirected));
  // Past the entry's size is a size that differs from it; only past the ceiling itself is the update far too big.
  if (!got && got.error().too_big)
    return std::unexpected(sentence(entry->size && *entry->size == cap ? kIncomplete : kTooBig));
  if (!got) return std::unexpected(sentence(kNotDownloaded));

  VORN_TRY(
      verify_update_download(download.file(), manifest.version, settings.platform_key, *entry, settings.trusted_keys));
  // A Stop heard after the last byte came in still stops: nothing is kept and the installer isn't run.
  if (watch.stop != nullptr && watch.stop->load()) return std::unexpected(cancelled());
  VORN_TRY(download.keep_as(target));
  struct stat verified {};
  if (::fstat(download.fd(), &verified) != 0) return std::unexpected(io_error_errno(target, errno));

  if (before_install) before_install();
  if (!download.still_the_verified_file(verified)) return std::unexpected(sentence(kNotSigned));
  os::Command command;
  command.program = settings.installer.front();
  command.args.assign(settings.installer.begin() + 1, settings.installer.end());
  command.args.push_back(target.string());
  const auto ended = os::run_wait(command);
  if (!ended)
    return std::unexpected(message_error("Couldn't start the installer: " + core_error_message(ended.error())));
  if (!ended->success()) {
    return std::unexpected(
        sentence("The installer ended with an error, so the update may not be installed. Try again, or install it from "
                 "the website."));
  }
  if (settings.installed_version.empty()) return InstallEnd::Installed;
  return installed_version_is(settings.installed_version, manifest.version) ? InstallEnd::Installed
                                                                            : InstallEnd::FinishInInstaller;
}

}  // namespace vorn::updates
