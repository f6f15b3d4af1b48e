/*
 * Sends stored crash records and DAW answers through a server that replies from a script, then
 * repeats the crash part over a local HTTPS server. Reports are JSON files under a temporary data
 * folder: crash records in "Crash reports", undelivered DAW answers in "Outbox". A send is judged
 * by its returned count or flag, the posts the server saw and the files still in the folder. A
 * report that is accepted or refused with 400 doesn't stay there; one met by 503 or silence waits
 * for a later send.
 */
#include "core/crash/send.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <latch>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/crash/records.hpp"
#include "tests/support/https_stand_in.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::crash {
namespace {

namespace fs = std::filesystem;

// A report server that answers from a list, one outcome a post, and keeps what was posted; posts may come from
// several threads at once.
class ScriptedServer final : public HttpPost {
 public:
  explicit ScriptedServer(std::vector<PostOutcome> outcomes) : outcomes_(std::move(outcomes)) {}
  // The post is stored before the reply is chosen, so its own position picks the outcome: the
  // second post gets outcomes_[1]. Once the list runs out the reply is NoAnswer, so a server built
  // from {} behaves as if it were offline throughout.
  PostOutcome post(std::string_view path, const nlohmann::json& body) const override {
    const std::lock_guard guard(lock_);
    posts.emplace_back(std::string(path), body);
    if (posts.size() > outcomes_.size()) return NoAnswer{};
    return outcomes_[posts.size() - 1];
  }
  mutable std::vector<std::pair<std::string, nlohmann::json>> posts;

 private:
  std::vector<PostOutcome> outcomes_;
  mutable std::mutex lock_;
};

const SystemFacts kFacts{"0.1.0", "Debian GNU/Linux 12 (bookworm)"};

// Record 1 has an empty app and the later ones 0.0.9, so a body built from record 1 shows which
// version is sent when the record names none.
void put_records(const test::TempDir& data, int count) {
  fs::create_directories(data / "Crash reports");
  for (int i = 1; i <= count; ++i) {
    std::ofstream(data / "Crash reports" / ("crash-" + std::to_string(i) + "-1.json"))
        << R"({"when":)" << i << R"(,"app":")" << (i == 1 ? "" : "0.0.9") << R"(","message":"m)" << i
        << R"(","where":"w","unexpectedExit":false})";
  }
}

// A folder that was never created counts as empty; without this check the directory iterator would
// throw on it.
std::size_t files_in(const fs::path& folder) {
  if (!fs::exists(folder)) return 0;
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(SendCrashReports, DoneReportsLeaveAndTheFirstThatStaysEndsTheRound) {
  struct Case {
    const char* what;
    std::vector<PostOutcome> outcomes;
    // Counts the records that left the folder, refused ones included: 400, 413 and Accepted give 3
    // sent and 0 left.
    std::size_t sent;
    std::size_t left;
  };
  const std::vector<Case> cases = {
      {"server down", {NoAnswer{}}, 0, 3},
      {"second refused with 500", {Accepted{}, Refused{500, {}}}, 1, 2},
      {"503 keeps it for the next try", {Refused{503, {}}}, 0, 3},
      {"400 and 413 drop them for good", {Refused{400, {}}, Refused{413, {}}, Accepted{}}, 3, 0},
  };
  for (const auto& c : cases) {
    test::TempDir data;
    put_records(data, 3);
    ScriptedServer server(c.outcomes);
    EXPECT_EQ(send_crash_reports(data.path(), kFacts, "Check screen", "it froze", server), c.sent) << c.what;
    EXPECT_EQ(files_in(data / "Crash reports"), c.left) << c.what;
  }
}

TEST(SendCrashReports, TheBodyCarriesTheFactsAndScrubbedNoteAndScreen) {
  test::TempDir data;
  put_records(data, 1);
  ScriptedServer server({Accepted{}});
  ASSERT_EQ(send_crash_reports(data.path(), kFacts, std::string(40, 's'), "lost C:\\Mixes\\My Song.wav ok", server),
            1u);
  ASSERT_EQ(server.posts.size(), 1u);
  EXPECT_EQ(server.posts[0].first, "/v1/report/crash");
  // The whole object is compared, so an extra field fails too: the record's when and
  // unexpectedExit must not be sent. app comes from kFacts because record 1 has none, and the
  // 40-letter screen name is cut to 30.
  const nlohmann::json expected = {{"app", "0.1.0"},
                                   {"message", "m1"},
                                   {"note", "lost <path> ok"},
                                   {"os", kFacts.os},
                                   {"screen", std::string(30, 's')},
                                   {"where", "w"}};
  EXPECT_EQ(server.posts[0].second, expected);
  EXPECT_EQ(send_crash_reports(data.path(), kFacts, "", "", server), 0u);
  EXPECT_EQ(server.posts.size(), 1u);
}

// The user's click on Send is the word for that answer: it never needs the automatic choice for crash reports.
TEST(DawReports, AnAnswerKeptWhileOfflineGoesAtTheNextSendWithoutTheAutomaticChoice) {
  test::TempDir data;
  ScriptedServer offline({NoAnswer{}, NoAnswer{}});
  const DawReport report{"REAPER", "7.1", "rpp", false, "didn't open /srv/x/Song.rpp"};
  // False means nothing was accepted, yet the answer is kept. Filing the same answer twice makes
  // two files: equal contents aren't merged.
  EXPECT_FALSE(queue_daw_report(data.path(), report, kFacts, offline));
  EXPECT_FALSE(queue_daw_report(data.path(), report, kFacts, offline));
  EXPECT_EQ(offline.posts.size(), 2u);
  EXPECT_EQ(files_in(data / "Outbox"), 2u);

  ScriptedServer online({Accepted{}, Accepted{}});
  EXPECT_EQ(send_outbox(data.path(), online), 2u);
  ASSERT_EQ(online.posts.size(), 2u);
  EXPECT_EQ(online.posts[0].first, "/v1/report/daw");
  EXPECT_EQ(online.posts[0].second["note"], "didn't open <path>");
  EXPECT_EQ(online.posts[0].second["ok"], false);
  EXPECT_EQ(files_in(data / "Outbox"), 0u);
}

TEST(DawReports, OutboxNamesNeverReplaceAReportThatWaits) {
  test::TempDir data;
  ScriptedServer server({});
  // Reports still waiting under the names this second's count would give (as when an earlier one was sent and
  // the folder holds one entry fewer than its highest number).
  fs::create_directories(data / "Outbox");
  const auto now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  std::size_t waiting = 0;
  // Names are taken for three seconds in a row, so a clock that ticks over between reading now and
  // filing the reports still runs into them.
  for (auto secs = now; secs < now + 3; ++secs) {
    // Nine entries in all, so the first report counts 9 and meets names taken at 9, 10 and 11.
    for (int n = 9; n < 12; ++n, ++waiting) {
      data.write("Outbox/daw-" + std::to_string(secs) + "-" + std::to_string(n) + ".json", R"({"note":"old"})");
    }
  }
  for (int i = 0; i < 3; ++i) {
    (void)queue_daw_report(data.path(), DawReport{"Live", "12", "als", true, std::to_string(i)}, kFacts, server);
  }
  std::multiset<std::string> notes;
  for (const auto& entry : fs::directory_iterator(data / "Outbox")) {
    std::ifstream in(entry.path());
    notes.insert(nlohmann::json::parse(in)["note"].get<std::string>());
  }
  // An overwritten file would bring the count of old below nine, even if the new report itself was
  // kept.
  EXPECT_EQ(notes.count("old"), waiting);
  EXPECT_EQ(notes.count("0") + notes.count("1") + notes.count("2"), 3u);
}

TEST(DawReports, ReportsFiledAtOnceEachWaitOnceUnderANameOfTheirOwn) {
  test::TempDir data;
  ScriptedServer server({});
  constexpr int kReports = 36;
  // Holds the threads until all 36 have arrived, so that they pick names at nearly the same
  // moment; otherwise the early ones could finish before the late ones begin. Creating the Outbox
  // folder is left to them as well.
  std::latch start(kReports);
  std::vector<std::thread> writers;
  for (int i = 0; i < kReports; ++i) {
    writers.emplace_back([&, i] {
      start.arrive_and_wait();
      (void)queue_daw_report(data.path(), DawReport{"Live", "12", "als", true, std::to_string(i)}, kFacts, server);
    });
  }
  for (auto& writer : writers) writer.join();
  std::multiset<std::string> notes;
  std::size_t others = 0;
  for (const auto& entry : fs::directory_iterator(data / "Outbox")) {
    if (entry.path().extension() != ".json") {
      ++others;
      continue;
    }
    std::ifstream in(entry.path());
    notes.insert(nlohmann::json::parse(in)["note"].get<std::string>());
  }
  EXPECT_EQ(others, 0u);  // no partial file left behind
  ASSERT_EQ(notes.size(), static_cast<std::size_t>(kReports));
  // The total alone could hide a loss: 34 notes filed once and one filed twice also make 36.
  for (int i = 0; i < kReports; ++i) EXPECT_EQ(notes.count(std::to_string(i)), 1u) << "report " << i;
}

TEST(DawReports, AReportGoesAtOnceOrWaitsUnlessRefusedForGoodWhateverTheAutomaticChoice) {
  struct Case {
    PostOutcome outcome;
    // True for an accepted report alone. A 400 and a 503 both give false, and the waiting count
    // tells them apart: 0 files for the first, 1 for the second.
    bool taken;
    std::size_t waiting;
  };
  const std::vector<Case> cases = {
      {Accepted{}, true, 0}, {Refused{400, {}}, false, 0}, {Refused{503, {}}, false, 1}, {NoAnswer{}, false, 1}};
  for (const bool automatic : {false, true}) {
    for (const auto& c : cases) {
      test::TempDir data;
      if (automatic) {
        ASSERT_TRUE(set_crash_auto_send(data.path(), ReportSettings{true}).has_value());
      }
      ScriptedServer server({c.outcome});
      EXPECT_EQ(queue_daw_report(data.path(), DawReport{"Live", "12", "als", true, ""}, kFacts, server), c.taken)
          << "automatic " << automatic;
      EXPECT_EQ(server.posts.size(), 1u) << "automatic " << automatic;
      EXPECT_EQ(files_in(data / "Outbox"), c.waiting) << "automatic " << automatic;
    }
  }
}

TEST(DawReports, AnOutboxFileThatIsntJsonIsDroppedUnsent) {
  test::TempDir data;
  ASSERT_TRUE(set_crash_auto_send(data.path(), ReportSettings{true}).has_value());
  fs::create_directories(data / "Outbox");
  data.write("Outbox/daw-1-0.json", "not json");
  data.write("Outbox/daw-2-0.json", R"({"daw":"Live"})");
  // A single Accepted is scripted, so a post of the broken file could use that answer up. The
  // broken file is removed without being counted, which is why the send returns 1.
  ScriptedServer server({Accepted{}});
  EXPECT_EQ(send_outbox(data.path(), server), 1u);
  ASSERT_EQ(server.posts.size(), 1u);
  EXPECT_EQ(server.posts[0].second, nlohmann::json({{"daw", "Live"}}));
  EXPECT_EQ(files_in(data / "Outbox"), 0u);
}

TEST(HttpsReportClient, ReportsReachTheServerOnlyOverHttps) {
  test::HttpsStandIn server;
  ASSERT_TRUE(server.ready());
  test::TempDir data;
  put_records(data, 2);
  net::HttpsOptions options;
  options.trusted_certificates = server.certificate();
  const auto client = https_report_client(server.base(), options);

  server.answer_posts_with(503);
  EXPECT_EQ(send_crash_reports(data.path(), kFacts, "", "", *client), 0u);
  EXPECT_EQ(files_in(data / "Crash reports"), 2u);
  server.answer_posts_with(400);
  EXPECT_EQ(send_crash_reports(data.path(), kFacts, "", "", *client), 2u);
  EXPECT_EQ(files_in(data / "Crash reports"), 0u);
  const auto posted = server.posted();
  // One post came from the 503 round and two from the 400 round: m1, m1, m2. A total of 3
  // therefore shows that the first round stopped after its first record.
  ASSERT_EQ(posted.size(), 3u);
  EXPECT_EQ(posted[2].first, "/v1/report/crash");
  EXPECT_EQ(nlohmann::json::parse(posted[2].second)["message"], "m2");

  // Plain http, and a certificate the client wasn't told to trust, get no answer.
  const auto plain = https_report_client("http://127.0.0.1:" + std::to_string(server.port()), options);
  EXPECT_TRUE(std::holds_alternative<NoAnswer>(plain->post("/v1/report/daw", nlohmann::json::object())));
  const auto untrusted = https_report_client(server.base(), net::HttpsOptions{});
  EXPECT_TRUE(std::holds_alternative<NoAnswer>(untrusted->post("/v1/report/daw", nlohmann::json::object())));
  // Unchanged since the crash rounds: neither of the last two clients got a report recorded by the
  // server.
  EXPECT_EQ(server.posted().size(), 3u);
}

}  // namespace
}  // namespace vorn::crash
