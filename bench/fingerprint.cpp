// A delivery fingerprint against coreutils' sha256sum over the same files, in one run:
//   - a delivery of about 2 GB: a handful of large files and some small ones;
//   - many short files: 2,000 of 64 KB.
// For each, fingerprint_delivery on one worker (a task arena of one thread) against `sha256sum FILE...`, and on
// the whole data-parallel pool against `xargs -0 -P<processors> sha256sum`. Wall time from here, best of three,
// ours and theirs taking turns; the files are in the page cache for both after they are written. Every digest is
// checked against sha256sum's before anything is timed. The aims: no slower than sha256sum on one core (ratio
// ≤ 1.0), and no slower than the all-core xargs run with the pool. The files are made in a temporary folder and
// removed at the end. Exits with 3 when an aim is missed, so a script can tell.
//
//   bench_fingerprint [--megabytes N] [--short-files N] [--short-kb N]   (defaults: 2000, 2000, 64)

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <tbb/task_arena.h>

#include "bench/scratch.hpp"
#include "bench/tools.hpp"
#include "core/os/process.hpp"
#include "core/receipts/fingerprint.hpp"

namespace {

namespace fs = std::filesystem;
using vorn::bench::BenchFailure;
using vorn::bench::Clock;
using vorn::bench::fail;
using vorn::bench::ScratchDir;
using vorn::bench::seconds_since;

constexpr int kRounds = 3;
constexpr std::size_t kLargeFiles = 6;
// Of the large delivery, the share in small files, and the size of each.
constexpr double kSmallShare = 0.05;
constexpr std::size_t kSmallBytes = 700 * 1024;
constexpr std::size_t kWriteBlock = 1 << 20;

// SHA-256 costs the same whatever the bytes; these are cheap to make and differ from file to file.
void write_file(const fs::path& path, std::uint64_t bytes, std::uint64_t seed) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  std::vector<std::uint64_t> block(kWriteBlock / sizeof(std::uint64_t));
  std::uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
  for (std::uint64_t done = 0; done < bytes;) {
    for (auto& word : block) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      word = state;
    }
    const auto n = static_cast<std::streamsize>(std::min<std::uint64_t>(kWriteBlock, bytes - done));
    out.write(reinterpret_cast<const char*>(block.data()), n);
    done += static_cast<std::uint64_t>(n);
  }
  if (!out) fail("could not write " + path.string());
}

struct Delivery {
  std::string name;
  fs::path root;
  std::vector<fs::path> files;
  std::uint64_t bytes = 0;
};

Delivery large_delivery(const fs::path& root, std::uint64_t megabytes) {
  Delivery d{"large files", root, {}, 0};
  const auto total = megabytes * 1'000'000;
  const auto small_total = static_cast<std::uint64_t>(static_cast<double>(total) * kSmallShare);
  const auto small_count = std::max<std::uint64_t>(1, small_total / kSmallBytes);
  const auto large_each = (total - small_count * kSmallBytes) / kLargeFiles;
  std::vector<std::pair<fs::path, std::uint64_t>> plan;
  for (std::size_t i = 0; i < kLargeFiles; ++i) plan.emplace_back(root / fmt::format("Mix {}.wav", i + 1), large_each);
  for (std::uint64_t i = 0; i < small_count; ++i) {
    plan.emplace_back(root / "Stems" / fmt::format("Stem {:03}.wav", i + 1), kSmallBytes);
  }
  vorn::bench::make_in_parallel(plan.size(), [&](std::size_t i) { write_file(plan[i].first, plan[i].second, i); });
  for (const auto& [path, bytes] : plan) {
    d.files.push_back(path);
    d.bytes += bytes;
  }
  return d;
}

Delivery short_delivery(const fs::path& root, std::size_t count, std::size_t kilobytes) {
  Delivery d{"short files", root, {}, 0};
  for (std::size_t i = 0; i < count; ++i) {
    d.files.push_back(root / fmt::format("Folder {:02}", i % 40) / fmt::format("Take {:04}.wav", i));
  }
  vorn::bench::make_in_parallel(count, [&](std::size_t i) { write_file(d.files[i], kilobytes * 1024, 1000 + i); });
  d.bytes = static_cast<std::uint64_t>(count) * kilobytes * 1024;
  return d;
}

std::vector<vorn::delivery::HashedFile> fingerprint(const fs::path& root) {
  const std::atomic<bool> cancel{false};
  auto files = vorn::delivery::fingerprint_delivery(root, cancel);
  if (!files) fail(vorn::core_error_message(files.error()));
  return std::move(*files);
}

std::vector<vorn::delivery::HashedFile> fingerprint_on_one_worker(const fs::path& root) {
  tbb::task_arena one(1);
  std::vector<vorn::delivery::HashedFile> files;
  one.execute([&] { files = fingerprint(root); });
  return files;
}

// sha256sum over every file in one process, its lines captured.
std::string sha256sum_all(const Delivery& d) {
  auto command = vorn::os::system_command("sha256sum");
  if (!command) fail(vorn::core_error_message(command.error()));
  for (const auto& file : d.files) command->args.push_back(file.string());
  const auto out = vorn::os::run_capture(*command);
  if (!out || !out->status.success()) fail("sha256sum failed");
  return out->stdout_bytes;
}

// The all-core form a user would type; each process takes `per_process` files.
void sha256sum_on_every_core(const Delivery& d, unsigned processes, std::size_t per_process) {
  vorn::bench::run_tool("sh", {"-c", "find \"$1\" -type f -print0 | xargs -0 -P \"$2\" -n \"$3\" sha256sum >/dev/null",
                               "sh", d.root.string(), std::to_string(processes), std::to_string(per_process)});
}

void check_digests(const Delivery& d) {
  std::map<std::string, std::string> theirs;
  std::istringstream lines(sha256sum_all(d));
  for (std::string digest, path; lines >> digest && std::getline(lines >> std::ws, path);) {
    theirs[fs::relative(path, d.root).generic_string()] = digest;
  }
  const auto ours = fingerprint(d.root);
  if (ours.size() != d.files.size() || theirs.size() != d.files.size()) {
    fail(fmt::format("{}: {} files fingerprinted, {} hashed by sha256sum, {} made", d.name, ours.size(), theirs.size(),
                     d.files.size()));
  }
  for (const auto& file : ours) {
    if (theirs[file.path] != file.sha256) fail(d.name + ": the digest of " + file.path + " differs from sha256sum's");
  }
}

double seconds(const std::function<void()>& work) {
  const auto start = Clock::now();
  work();
  return seconds_since(start);
}

struct Timing {
  double ours = 1e300;
  double theirs = 1e300;
};

// Best of kRounds each, taking turns, so that a busy moment of the machine doesn't land on one side only.
Timing compare(const std::function<void()>& ours, const std::function<void()>& theirs) {
  Timing t;
  for (int round = 0; round < kRounds; ++round) {
    t.ours = std::min(t.ours, seconds(ours));
    t.theirs = std::min(t.theirs, seconds(theirs));
  }
  return t;
}

struct Row {
  std::string task;
  Timing timing;
  double megabytes;
};

std::vector<Row> time_delivery(const Delivery& d, unsigned processors, std::size_t per_process) {
  check_digests(d);
  const double mb = static_cast<double>(d.bytes) / 1e6;
  const auto one = compare([&] { fingerprint_on_one_worker(d.root); }, [&] { sha256sum_all(d); });
  const auto all = compare([&] { fingerprint(d.root); }, [&] { sha256sum_on_every_core(d, processors, per_process); });
  return {
      {fmt::format("{}, one worker vs sha256sum", d.name), one, mb},
      {fmt::format("{}, pool vs xargs -P{} -n{} sha256sum", d.name, processors, per_process), all, mb},
  };
}

int run_bench(std::uint64_t megabytes, std::size_t short_files, std::size_t short_kb) {
  ScratchDir dir("vorn-bench-fingerprint");
  const unsigned processors = vorn::bench::allowed_processors();
  std::printf("making a %llu MB delivery and %zu files of %zu KB in %s ...\n",
              static_cast<unsigned long long>(megabytes), short_files, short_kb, dir.path().c_str());
  std::fflush(stdout);
  const Delivery large = large_delivery(dir.path() / "Large", megabytes);
  const Delivery many = short_delivery(dir.path() / "Short", short_files, short_kb);

  std::vector<Row> rows;
  // The large files each get a process of their own, their best split; the short ones one share per processor.
  for (auto& row : time_delivery(large, processors, 1)) rows.push_back(row);
  const std::size_t share = (many.files.size() + processors - 1) / processors;
  for (auto& row : time_delivery(many, processors, share)) rows.push_back(row);

  std::printf("\n%zu + %zu files; %u processors; wall time, best of %d; aim: ratio ≤ 1.0\n\n", large.files.size(),
              many.files.size(), processors, kRounds);
  std::printf("%-52s %8s %9s %9s %7s  %s\n", "task", "ours s", "theirs s", "our MB/s", "ratio", "");
  bool all_met = true;
  for (const auto& r : rows) {
    const double ratio = r.timing.ours / r.timing.theirs;
    const bool met = ratio <= 1.0;
    all_met = all_met && met;
    std::printf("%-52s %8.3f %9.3f %9.0f %7.2f  %s\n", r.task.c_str(), r.timing.ours, r.timing.theirs,
                r.megabytes / r.timing.ours, ratio, met ? "met" : "MISSED");
  }
  return all_met ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t megabytes = 2000;
  std::size_t short_files = 2000;
  std::size_t short_kb = 64;
  const std::vector<vorn::bench::Option> options{
      {"--megabytes", [&](const char* v) { megabytes = std::strtoull(v, nullptr, 10); }},
      {"--short-files", [&](const char* v) { short_files = std::strtoull(v, nullptr, 10); }},
      {"--short-kb", [&](const char* v) { short_kb = std::strtoull(v, nullptr, 10); }},
  };
  if (!vorn::bench::parse_options(argc, argv, options, "[--megabytes N] [--short-files N] [--short-kb N]")) return 2;
  if (megabytes < 100 || short_files == 0 || short_kb == 0) {
    std::fprintf(stderr, "need at least 100 MB and one short file of at least 1 KB\n");
    return 2;
  }
  try {
    return run_bench(megabytes, short_files, short_kb);
  } catch (const BenchFailure& failure) {
    std::fprintf(stderr, "bench_fingerprint: %s\n", failure.what.c_str());
    return 1;
  }
}
