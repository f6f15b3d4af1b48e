#include "core/playback/decode_thread.hpp"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "core/audio/probe.hpp"
#include "core/audio/resample.hpp"
#include "core/audio/sniff.hpp"
#include "core/os/file.hpp"
#include "core/playback/stereo.hpp"

namespace vorn::playback {

namespace {

// How long the decode thread sleeps while the buffer is full: short beside the buffer's quarter second, so a stop
// is seen at once and the output never runs dry while it sleeps.
constexpr auto kFullWait = std::chrono::milliseconds(3);

constexpr std::string_view kChangedWhilePlaying =
    "The file was written over while it played, so it stopped. Play it again to hear it as it is now.";

// Where a file that is shorter than its header says runs out, and that all of it was played.
std::string ended_short_sentence(std::uint64_t frames, std::uint32_t rate) {
  return fmt::format("The file {}. Vorn played all there is.", audio::ended_early_words(frames, rate));
}

Result<audio::ProbedAudio> open_file(const std::filesystem::path& path) {
  const auto container = VORN_TRY(audio::sniff_container(path));
  return audio::probe_audio(path, container);
}

std::uint64_t frames_to_skip(std::uint32_t rate, double start_secs) {
  if (!(start_secs > 0.0)) return 0;
  const double frames = std::floor(static_cast<double>(rate) * start_secs);
  if (frames >= static_cast<double>(std::numeric_limits<std::uint64_t>::max())) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return static_cast<std::uint64_t>(frames);
}

class Decoder {
 public:
  Decoder(std::shared_ptr<PlayerBuffer> buffer, DecodeRequest request, audio::ProbedAudio probed,
          std::uint32_t file_rate, os::FileStamp stamp)
      : buffer_(std::move(buffer)),
        request_(std::move(request)),
        reader_(std::move(probed.reader)),
        probed_(std::move(probed)),
        file_rate_(file_rate),
        stamp_(std::move(stamp)) {}

  void run() {
    std::uint64_t skip = frames_to_skip(file_rate_, request_.start_secs);
    std::optional<std::string> error;
    while (true) {
      auto pass = play_pass(skip);
      if (buffer_->stop_requested()) break;
      if (!pass) {
        error = core_error_message(pass.error());
        break;
      }
      if (!request_.repeat) {
        // A copy cut short plays to its cut and would end as if that were the file's own end: the player says so.
        if (probed_.cut_short() || probed_.ended_short(*pass)) error = ended_short_sentence(*pass, file_rate_);
        break;
      }
      // A file that gave no frames at all would be opened again and again without a sound: it has played out.
      if (*pass == 0) break;
      stamp_ = os::file_stamp(request_.path);
      auto reopened = open_file(request_.path);
      if (!reopened) break;  // a file gone since it started ends as if it had played out
      reader_ = std::move(reopened->reader);
      probed_ = std::move(*reopened);
      // A file exported again while it loops can come back at another rate; the next pass resamples from that.
      if (probed_.info.sample_rate.value_or(0) != 0) file_rate_ = *probed_.info.sample_rate;
      skip = 0;
    }
    buffer_->finish(buffer_->stop_requested() ? std::nullopt : std::move(error));
  }

 private:
  // Plays the file from its reader's place on, the first `skip` frames unheard; the frames read, skipped ones too.
  Result<std::uint64_t> play_pass(std::uint64_t skip) {
    std::optional<audio::Resampler> resampler;
    if (file_rate_ != request_.output_rate) resampler.emplace(file_rate_, request_.output_rate, 2);
    std::uint64_t read = 0;
    while (!buffer_->stop_requested()) {
      const std::size_t frames = VORN_TRY(reader_->read_block(block_));
      if (written_over()) return std::unexpected(message_error(std::string(kChangedWhilePlaying)));
      if (frames == 0) {
        if (resampler) {
          resampled_.clear();
          resampler->render(resampled_, true);
          push(resampled_);
        }
        return read;
      }
      read += frames;
      const std::size_t stride = std::max<std::size_t>(reader_->channels(), 1);
      std::size_t first = 0;
      if (skip >= frames) {
        skip -= frames;
        continue;
      }
      first = static_cast<std::size_t>(skip);
      skip = 0;
      fold_to_stereo(std::span<const float>(block_).subspan(first * stride, (frames - first) * stride), stride,
                     stereo_);
      if (resampler) {
        // Fed a block's worth of output at a time: a file of a very low rate (a header saying 1 Hz) would turn one
        // block into hours of output in one call, out of reach of the Stop.
        const std::size_t step = 2 * std::max<std::size_t>(1, (frames - first) * file_rate_ / request_.output_rate);
        for (std::size_t at = 0; at < stereo_.size() && !buffer_->stop_requested(); at += step) {
          resampled_.clear();
          resampler->push(std::span<const float>(stereo_).subspan(at, std::min(step, stereo_.size() - at)), resampled_);
          push(resampled_);
        }
      } else {
        push(stereo_);
      }
    }
    return read;
  }

  // Whether the file being read was written over in place since it was opened (a bounce made again under its
  // name, a copy over it): the reader would go on with other bytes, or fewer, and play them as noise or as an end
  // that looks like the file's own. A file renamed over or removed leaves the open one as it was.
  bool written_over() const {
    const auto now = os::file_stamp(request_.path);
    return stamp_.file_id && now.file_id == stamp_.file_id && now != stamp_;
  }

  void push(std::span<const float> samples) {
    while (!samples.empty() && !buffer_->stop_requested()) {
      const std::size_t n = buffer_->write(samples);
      samples = samples.subspan(n);
      if (!samples.empty()) std::this_thread::sleep_for(kFullWait);
    }
  }

  std::shared_ptr<PlayerBuffer> buffer_;
  DecodeRequest request_;
  std::unique_ptr<audio::SampleReader> reader_;
  audio::ProbedAudio probed_;  // what the file says of itself; its reader is `reader_`
  std::uint32_t file_rate_;
  os::FileStamp stamp_;  // of the file as it was opened
  std::vector<float> block_;
  std::vector<float> stereo_;
  std::vector<float> resampled_;
};

}  // namespace

Result<DecodeHandle> spawn_decode_thread(const DecodeRequest& request) {
  // Taken first: a write over the file while it is opened shows as a change, never as the file's first state.
  auto stamp = os::file_stamp(request.path);
  auto probed = VORN_TRY(open_file(request.path));
  const std::uint32_t file_rate =
      probed.info.sample_rate.value_or(0) != 0 ? *probed.info.sample_rate : request.output_rate;

  DecodeHandle handle;
  handle.buffer = std::make_shared<PlayerBuffer>(request.output_rate, request.gain);
  handle.path = request.path;
  handle.duration_secs = probed.info.duration_secs;
  // A start past the end plays nothing before a repeat starts again at 0, so it doesn't count in the position.
  const bool start_inside =
      request.start_secs > 0.0 && (!probed.info.duration_secs || request.start_secs < *probed.info.duration_secs);
  handle.start_secs = start_inside ? request.start_secs : 0.0;
  handle.repeat = request.repeat;
  auto decoder = std::make_shared<Decoder>(handle.buffer, request, std::move(probed), file_rate, std::move(stamp));
  try {
    handle.thread = std::thread([decoder, buffer = handle.buffer] {
      pthread_setname_np(pthread_self(), "vorn-player");
      try {
        decoder->run();
      } catch (const std::exception& fault) {
        buffer->finish("Internal error: " + std::string(fault.what()));
      }
    });
  } catch (const std::system_error& failed) {
    return std::unexpected(internal_error(failed.what()));
  }
  return handle;
}

void stop_decode_thread(DecodeHandle& handle) {
  if (handle.buffer) handle.buffer->request_stop();
  if (handle.thread.joinable()) handle.thread.join();
}

}  // namespace vorn::playback
