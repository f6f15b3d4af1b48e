#include "core/crash/send.hpp"
#include "core/base/clock.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fmt/format.h>
#include <optional>
#include <system_error>
#include <vector>

#include "core/crash/records.hpp"
#include "core/crash/scrub.hpp"
#include "core/json/json.hpp"
#include "core/os/whole_file.hpp"

namespace vorn::crash {

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kOutboxFileBytes = 256 * 1024;

nlohmann::json parsed_or_null(std::string_view text) {
  auto tree = json::parse_tree(text);
  return tree ? std::move(*tree) : nlohmann::json();
}

std::string compact_text(const nlohmann::json& body) {
  return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

class HttpsReportClient final : public HttpPost {
 public:
  HttpsReportClient(std::string base, net::HttpsOptions options)
      : base_(std::move(base)), options_(std::move(options)) {}

  PostOutcome post(std::string_view path, const nlohmann::json& body) const override {
    const std::string address = base_ + std::string(path);
    const auto answer = net::https_post_json(address, compact_text(body), options_);
    if (!answer) return NoAnswer{};
    if (answer->status >= 200 && answer->status <= 299) return Accepted{parsed_or_null(answer->body)};
    return Refused{answer->status, parsed_or_null(answer->body)};
  }

 private:
  std::string base_;
  net::HttpsOptions options_;
};

std::size_t entries_in(const fs::path& folder) {
  std::error_code error;
  std::size_t count = 0;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) ++count;
  return count;
}

// Reports written at once, by threads of this process or by another process under the same id, each need a
// partial file of their own: one they shared is overwritten and removed under a writer still linking it.
std::atomic<std::uint64_t> partial_counter{0};

// Writes `text` under a partial name nobody else holds; the name, or nothing when the folder takes no file.
std::optional<fs::path> write_partial(const fs::path& folder, std::int64_t secs, std::string_view text) {
  for (int tries = 0; tries < 100; ++tries) {
    const std::uint64_t k = partial_counter.fetch_add(1, std::memory_order_relaxed);
    fs::path partial = folder / fmt::format(".daw-{}-{}-{}.partial", secs, ::getpid(), k);
    auto written = os::write_new_file(partial, text);
    if (written) return partial;
    const auto* io = written.error().as<error::Io>();
    if (io == nullptr || io->io.kind != IoKind::AlreadyExists) return std::nullopt;
  }
  return std::nullopt;
}

// Files the report under "daw-SECONDS-N.json", N starting from the folder's count of entries and going up past
// any name taken, so a report never replaces one that still waits. The partial file is linked in under the final
// name, which fails rather than replaces when another writer took the name first.
void keep_in_outbox(const fs::path& data_folder, const nlohmann::json& body) {
  const fs::path folder = data_folder / kOutboxFolder;
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return;
  const std::string text = compact_text(body);
  const std::int64_t secs = now_unix_secs();
  const auto partial = write_partial(folder, secs, text);
  if (!partial) return;
  // The count includes this report's own partial file.
  const std::size_t entries = std::max<std::size_t>(entries_in(folder), 1);
  for (std::size_t n = entries - 1, tries = 0; tries < 10000; ++n, ++tries) {
    const fs::path target = folder / fmt::format("daw-{}-{}.json", secs, n);
    if (::link(partial->c_str(), target.c_str()) == 0) break;
    if (errno != EEXIST) break;
  }
  fs::remove(*partial, error);
}

}  // namespace

bool report_done(const PostOutcome& outcome) {
  if (std::holds_alternative<Accepted>(outcome)) return true;
  if (const auto* refused = std::get_if<Refused>(&outcome)) return refused->status == 400 || refused->status == 413;
  return false;
}

std::unique_ptr<HttpPost> https_report_client(std::string base_address, net::HttpsOptions options) {
  return std::make_unique<HttpsReportClient>(std::move(base_address), std::move(options));
}

CrashRecord crash_record_as_sent(CrashRecord record) {
  record.message = scrub_report_text(record.message, kCrashMessageChars);
  record.where = scrub_report_text(record.where, kCrashPlaceChars);
  return record;
}

std::size_t send_crash_reports(const fs::path& data_folder, const SystemFacts& facts, std::string_view screen,
                               std::string_view note, const HttpPost& client) {
  std::size_t done = 0;
  for (const auto& [path, kept] : list_crash_reports(data_folder)) {
    const CrashRecord record = crash_record_as_sent(kept);
    // Keys in ascending order.
    nlohmann::json body = {
        {"app", record.app.empty() ? facts.version : record.app},
        {"message", record.message},
        {"note", scrub_report_text(note, kNoteChars)},
        {"os", facts.os},
        {"screen", scrub_report_text(screen, kScreenChars)},
        {"where", record.where},
    };
    if (!report_done(client.post(kCrashPath, body))) break;
    std::error_code ignored;
    fs::remove(path, ignored);
    ++done;
  }
  return done;
}

nlohmann::json daw_report_payload(const DawReport& report, const SystemFacts& facts) {
  return {
      {"app", facts.version},
      {"daw", scrub_report_text(report.daw, kDawChars)},
      {"dawVersion", scrub_report_text(report.daw_version, kDawVersionChars)},
      {"note", scrub_report_text(report.note, kNoteChars)},
      {"ok", report.ok},
      {"os", facts.os},
      {"route", scrub_report_text(report.route, kRouteChars)},
  };
}

bool queue_daw_report(const fs::path& data_folder, const DawReport& report, const SystemFacts& facts,
                      const HttpPost& client) {
  // The user's click on Send is the word for this one answer, whatever the automatic-send choice for crash
  // reports says.
  const nlohmann::json body = daw_report_payload(report, facts);
  const PostOutcome outcome = client.post(kDawPath, body);
  if (std::holds_alternative<Accepted>(outcome)) return true;
  if (!report_done(outcome)) keep_in_outbox(data_folder, body);
  return false;
}

// Every outbox file is an answer the user chose to send, so it goes whatever the automatic-send choice says.
std::size_t send_outbox(const fs::path& data_folder, const HttpPost& client) {
  const fs::path folder = data_folder / kOutboxFolder;
  std::vector<fs::path> files;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.size() > 5 && name.ends_with(".json")) files.push_back(it->path());
  }
  std::sort(files.begin(), files.end(),
            [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });
  std::size_t done = 0;
  for (const auto& path : files) {
    std::error_code ignored;
    const auto text = os::read_whole_file(path, kOutboxFileBytes);
    std::optional<nlohmann::json> tree;
    if (text) {
      if (auto parsed = json::parse_tree(*text)) tree = std::move(*parsed);
    }
    if (!tree) {
      fs::remove(path, ignored);
      continue;
    }
    if (!report_done(client.post(kDawPath, *tree))) break;
    fs::remove(path, ignored);
    ++done;
  }
  return done;
}

}  // namespace vorn::crash
