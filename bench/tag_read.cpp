// Reading the tags of a mixed library against exiftool over the same files, in one run:
//   ours:             read_tags_in_parallel over every file (sniff, one container reader, normalise), on the
//                     data-parallel pool
//   exiftool:         exiftool -fast -j over the whole list in one process
//   exiftool xargs:   the list cut into runs of 50 files, one exiftool -fast -j per run, as many at once as there
//                     are processors this process may use (xargs -P, like $(nproc))
// Prints files per second and how many times faster our read is than each exiftool run. The library (WAV, AIFF, MP3,
// FLAC, Ogg Vorbis and AAC in M4A, one second each, most of them tagged by ffmpeg) is made once and kept in a cache
// folder for later runs.
//
//   bench_tag_read [--files N] [--cache DIR]     (defaults: 2000 files in $XDG_CACHE_HOME/vorn-bench/tag-read)

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "bench/scratch.hpp"
#include "bench/tools.hpp"
#include "core/tags/tag_io.hpp"

namespace {

namespace fs = std::filesystem;
using vorn::bench::BenchFailure;
using vorn::bench::Clock;
using vorn::bench::fail;
using vorn::bench::run_tool;
using vorn::bench::seconds_since;

constexpr std::size_t kFilesPerExiftool = 50;
constexpr const char* kDoneStamp = ".complete";

struct Kind {
  const char* ext;
  std::vector<std::string> codec;  // ffmpeg's output options
};

const Kind kKinds[] = {
    {"wav", {"-c:a", "pcm_s24le"}},
    {"aif", {"-c:a", "pcm_s16be", "-write_id3v2", "1"}},
    {"mp3", {"-c:a", "libmp3lame", "-b:a", "128k"}},
    {"flac", {"-c:a", "flac"}},
    {"ogg", {"-c:a", "libvorbis", "-q:a", "3"}},
    {"m4a", {"-c:a", "aac", "-b:a", "128k"}},
};

const char* const kGenres[] = {"Rock", "Ambient; Drone", "Hip-Hop, Trap", "Orchestral"};

fs::path default_cache() {
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg != nullptr && *xdg != '\0') {
    return fs::path(xdg) / "vorn-bench" / "tag-read";
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    return fs::path(home) / ".cache" / "vorn-bench" / "tag-read";
  }
  return fs::temp_directory_path() / "vorn-bench-tag-read";
}

// One second of a tone, three files in four tagged with a title, artist, album, genre, ISRC, BPM and a composer
// credit; the rest carry no tags at all.
void make_file(const fs::path& library, std::size_t index) {
  const Kind& kind = kKinds[index % std::size(kKinds)];
  const fs::path folder = library / ("Album " + std::to_string(index / 100 + 1));
  fs::create_directories(folder);
  const fs::path out = folder / ("Track " + std::to_string(index) + "." + kind.ext);
  std::vector<std::string> args{
      "-nostdin", "-v",    "error", "-y",
      "-f",       "lavfi", "-i",    "sine=frequency=" + std::to_string(220 + index % 500) + ":duration=1"};
  if (index % 4 != 3) {
    const std::string n = std::to_string(index);
    for (const std::string& pair :
         {"title=Track " + n + " – Überschrift", "artist=Artist " + std::to_string(index % 37),
          "album=Album " + std::to_string(index / 100 + 1), "genre=" + std::string(kGenres[index % std::size(kGenres)]),
          "ISRC=GBABC26" + std::to_string(10000 + index), "bpm=" + std::to_string(80 + index % 90),
          std::string("composer=Jane Doe (ASCAP, IPI 00123456789) 50%; John Roe 50%")}) {
      args.push_back("-metadata");
      args.push_back(pair);
    }
  }
  args.insert(args.end(), kind.codec.begin(), kind.codec.end());
  args.push_back(out.string());
  run_tool("ffmpeg", std::move(args));
}

// The library's files, made first when the cache doesn't hold a complete library of this size.
std::vector<fs::path> library_files(const fs::path& cache, std::size_t files) {
  const fs::path library = cache / std::to_string(files);
  if (!fs::exists(library / kDoneStamp)) {
    fs::remove_all(library);
    fs::create_directories(library);
    std::printf("making %zu files (WAV, AIFF, MP3, FLAC, Ogg Vorbis, M4A; 1 s each) in %s ...\n", files,
                library.c_str());
    std::fflush(stdout);
    vorn::bench::make_in_parallel(files, [&](std::size_t i) { make_file(library, i); });
    std::ofstream(library / kDoneStamp) << files << "\n";
  }
  std::vector<fs::path> paths;
  for (const auto& entry : fs::recursive_directory_iterator(library)) {
    if (entry.is_regular_file() && entry.path().filename() != kDoneStamp) paths.push_back(entry.path());
  }
  std::sort(paths.begin(), paths.end());
  if (paths.size() != files)
    fail("the cache holds " + std::to_string(paths.size()) + " files, not " + std::to_string(files));
  return paths;
}

struct OurRead {
  double seconds = 0;
  std::size_t rows = 0;
  std::size_t tagged = 0;
  std::size_t failed = 0;
};

OurRead our_read(const std::vector<fs::path>& paths) {
  std::vector<vorn::metadata::FoundTagFile> found;
  found.reserve(paths.size());
  for (const auto& path : paths) found.push_back({path, path.filename().string()});
  const auto start = Clock::now();
  const auto rows = vorn::metadata::read_tags_in_parallel(found);
  OurRead out{.seconds = seconds_since(start), .rows = rows.size()};
  for (const auto& row : rows) {
    if (row.error) ++out.failed;
    if (!row.meta.empty()) ++out.tagged;
  }
  return out;
}

// Runs a shell line with the given words as its positional parameters ($1, $2, …), so no path is ever part of
// the line itself; what it prints is dropped.
double timed_shell(const std::string& line, std::vector<std::string> words) {
  auto command = vorn::os::system_command("sh");
  if (!command) fail(vorn::core_error_message(command.error()));
  command->args = {"-c", line, "sh"};
  command->args.insert(command->args.end(), words.begin(), words.end());
  // exiftool counts what it read on standard error; the count is ours to print.
  vorn::bench::QuietStderr quiet;
  const auto start = Clock::now();
  const auto status = vorn::os::run_wait(*command);
  const double seconds = seconds_since(start);
  if (!status || !status->success()) fail("exiftool failed: " + line);
  return seconds;
}

int run_bench(std::size_t files, const fs::path& cache) {
  const std::vector<fs::path> paths = library_files(cache, files);
  vorn::bench::ScratchDir scratch("vorn-bench-tag-read");
  const fs::path list = scratch.path() / "files.txt";
  {
    std::ofstream out(list);
    for (const auto& path : paths) out << path.string() << "\n";
  }

  const OurRead ours = our_read(paths);
  if (ours.rows != files) fail("our read gave " + std::to_string(ours.rows) + " rows");
  const double one_exiftool = timed_shell("exiftool -fast -j -@ \"$1\" > /dev/null", {list.string()});
  const unsigned processors = vorn::bench::allowed_processors();
  const double xargs_exiftool =
      timed_shell("xargs -d '\\n' -P \"$2\" -n \"$3\" exiftool -fast -j < \"$1\" > /dev/null",
                  {list.string(), std::to_string(processors), std::to_string(kFilesPerExiftool)});

  std::printf("\n%zu files: %zu with tags, %zu that couldn't be read; %u processors\n\n", files, ours.tagged,
              ours.failed, processors);
  vorn::bench::print_pass("our read_tags_in_parallel", ours.seconds, files);
  vorn::bench::print_pass("exiftool -fast -j, one process", one_exiftool, files);
  vorn::bench::print_pass("exiftool -fast -j, xargs -P (all processors)", xargs_exiftool, files);
  // As times faster than exiftool: the ratio of wall times the other way round reads 0.01 for anything quick.
  vorn::bench::print_ratio("times faster than exiftool, one process", one_exiftool / ours.seconds);
  vorn::bench::print_ratio("times faster than exiftool xargs -P", xargs_exiftool / ours.seconds);
  return ours.failed == 0 ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t files = 2000;
  fs::path cache = default_cache();
  const std::vector<vorn::bench::Option> options{
      {"--files", [&](const char* v) { files = static_cast<std::size_t>(std::atol(v)); }},
      {"--cache", [&](const char* v) { cache = v; }},
  };
  if (!vorn::bench::parse_options(argc, argv, options, "[--files N] [--cache DIR]")) return 2;
  if (files == 0) {
    std::fprintf(stderr, "need at least one file\n");
    return 2;
  }
  try {
    return run_bench(files, cache);
  } catch (const BenchFailure& failure) {
    std::fprintf(stderr, "bench_tag_read: %s\n", failure.what.c_str());
    return 1;
  }
}
