#include "core/audio/decoder_library.hpp"

#include <atomic>
#include <utility>

#include "core/audio/decoder/entry.hpp"
#include "core/os/program_files.hpp"
#include "core/os/shared_library.hpp"

namespace vorn::audio {

namespace {

// The library's readers, wrapped so that every block is read with the crash handler told to stay quiet: the
// library catches and reports its own failures.
class QuietReader final : public SampleReader {
 public:
  explicit QuietReader(std::unique_ptr<SampleReader> reader) : reader_(std::move(reader)) {}

  std::size_t channels() const override { return reader_->channels(); }
  std::uint64_t damaged_blocks() const override { return reader_->damaged_blocks(); }
  Result<std::size_t> read_block(std::vector<float>& out) override {
    QuietPanicsScope quiet;
    return reader_->read_block(out);
  }

 private:
  std::unique_ptr<SampleReader> reader_;
};

// The entry of the library beside the executable, once it has been loaded and found to come from the program's
// own build.
Result<DecoderOpenEntry> load_decoder_library() {
  static constexpr const char* kEntries[] = {kDecoderOpenSymbol};
  const os::OwnLibrary decoder{.role = "the audio decoder",
                               .kind = "decoder library",
                               .revision_symbol = kDecoderRevisionSymbol,
                               .entries = kEntries};
  const auto folder = VORN_TRY(os::program_files()).libraries;
  auto entries = VORN_TRY(os::load_own_library(folder / kDecoderLibraryName, decoder, VORN_SOURCE_REVISION));
  return reinterpret_cast<DecoderOpenEntry>(entries.front());
}

std::atomic<bool> g_load_failed{false};

// Loaded once per process; a failure is kept too, so that a scan of many files tries the library once.
const Result<DecoderOpenEntry>& decoder_entry() {
  static const Result<DecoderOpenEntry> entry = [] {
    auto loaded = load_decoder_library();
    if (!loaded) g_load_failed.store(true);
    return loaded;
  }();
  return entry;
}

}  // namespace

bool decoder_library_failed() { return g_load_failed.load(); }

Result<ProbedAudio> open_decoder(const std::filesystem::path& path, AudioContainer container,
                                 std::optional<EmbeddedStream> within) {
  const auto& entry = decoder_entry();
  if (!entry) return std::unexpected(entry.error());
  QuietPanicsScope quiet;
  Result<ProbedAudio> answer;
  (*entry)(&path, static_cast<int>(container), &within, &answer);
  if (answer && answer->reader) answer->reader = std::make_unique<QuietReader>(std::move(answer->reader));
  return answer;
}

}  // namespace vorn::audio
