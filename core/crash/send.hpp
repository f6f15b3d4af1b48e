#pragma once

// Sending crash and DAW-feedback reports to the maker's report server, and the outbox of DAW reports that wait.
// Nothing leaves the machine without the user's word: crash reports go when the user sends them or has allowed
// automatic sending, and a DAW report goes because the user sent it, waiting in the outbox for a later start when
// it can't be delivered now. Every text is scrubbed again before it is sent.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "core/crash/records.hpp"
#include "core/net/https.hpp"

namespace vorn::crash {

inline constexpr std::string_view kCrashPath = "/v1/report/crash";
inline constexpr std::string_view kDawPath = "/v1/report/daw";

// The outcome of one request: taken (2xx), refused with another status, or no answer at all.
struct Accepted {
  nlohmann::json body;  // null when the answer isn't JSON
};
struct Refused {
  std::uint16_t status = 0;
  nlohmann::json body;
};
struct NoAnswer {};
using PostOutcome = std::variant<Accepted, Refused, NoAnswer>;

// Done means the report leaves the machine: taken, or refused for good (400, 413).
bool report_done(const PostOutcome& outcome);

// The report client: one JSON POST to the report server's base address followed by a path.
class HttpPost {
 public:
  virtual ~HttpPost() = default;
  virtual PostOutcome post(std::string_view path, const nlohmann::json& body) const = 0;
};

// The client over HTTPS. A base address that isn't https gets no answer: reports go only over https.
std::unique_ptr<HttpPost> https_report_client(std::string base_address, net::HttpsOptions options);

struct SystemFacts {
  std::string version;
  std::string os;
};

struct DawReport {
  std::string daw;
  std::string daw_version;
  std::string route;
  bool ok = false;
  std::string note;
};

// A kept record as its report carries it: the message and place scrubbed again, as a record kept by an older
// version, or edited or damaged since, may hold more than this version lets go. The page shows this as what would
// be sent.
CrashRecord crash_record_as_sent(CrashRecord record);

// Sends the pending crash records oldest first, each done one deleted; stops at the first that stays. Answers how
// many were done.
std::size_t send_crash_reports(const std::filesystem::path& data_folder, const SystemFacts& facts,
                               std::string_view screen, std::string_view note, const HttpPost& client);

// The body of a DAW report, its texts scrubbed.
nlohmann::json daw_report_payload(const DawReport& report, const SystemFacts& facts);

// Files one DAW report the user sent: it is posted at once, and kept in the outbox when it gets no answer or a
// status other than 400 and 413. True only when the server took it.
bool queue_daw_report(const std::filesystem::path& data_folder, const DawReport& report, const SystemFacts& facts,
                      const HttpPost& client);

// Posts the outbox's reports in name order, whatever the automatic-send choice, deleting each done one and any
// that isn't JSON; stops at the first that stays. Answers how many were done.
std::size_t send_outbox(const std::filesystem::path& data_folder, const HttpPost& client);

}  // namespace vorn::crash
