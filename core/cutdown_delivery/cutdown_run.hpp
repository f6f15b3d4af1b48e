#pragma once

// The last step of Cutdowns: the lengths the user settled on turned into a finished folder "{title} Cutdowns" next
// to their material. Each length is delivered in turn (a length that can't be made is kept as a refusal and the run
// goes on); the folder then gets one WAV per made length and mix, optionally each cut's stems under
// "Stems/{cut}/" and the whole song in each mix, the edit list, the run record and the build record (edit_list.hpp).
// It is written under ".{name}-{n}.vorn-partial-{pid}" beside where it goes (n the run's own number, so two runs
// into one destination never share it) and renamed whole, so a failed, stopped or killed run never leaves anything
// under the final name.
//
//   const auto result = run_cutdowns(planner, options, choices, destination, cancel, channel);
//
// Runs on the calling thread (a thread of the Cutdowns pool); the deliveries use the pool for their renders.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/audio/wav_writer.hpp"
#include "core/base/result.hpp"
#include "core/cutdown_delivery/edit_list.hpp"
#include "core/edits/find_edits.hpp"
#include "core/edits/planner.hpp"
#include "core/progress/channel.hpp"
#include "core/receipts/receipt.hpp"
#include "core/tags/tags.hpp"

namespace vorn::cutdown_delivery {

// What the page asks of a run beyond its lengths.
struct CutdownOptions {
  std::vector<std::string> mix_types;  // "full", "instrumental", "underscore"; any other word is refused
  bool stems = false;                  // also each cut's stems (cut with the Full mix)
  bool full_length = false;            // also the whole song in each asked mix
  std::optional<std::string> pattern;  // the user's naming pattern
  std::optional<std::string> title;    // the track's name when absent, blank or dots alone
  audio::SampleFormat format = audio::SampleFormat::I24;
  std::optional<metadata::Tags> tags;  // the source's tags, written into every made file as the version it is
};

// The lengths of a run, in the user's order, and how one of them is delivered: the made cutdown of choice `index`,
// or its error (a message error refuses that length only; any other ends the run).
struct RunChoices {
  std::vector<double> lengths;
  std::function<Result<edits::MadeCutdown>(std::size_t index)> deliver;
};

struct CutdownRunResult {
  std::filesystem::path out_dir;            // the finished folder
  std::vector<std::string> files;           // every file written, relative, "/" between names, in writing order
  std::vector<delivery::EditRecord> edits;  // one per made length, in the user's order
  std::vector<Refusal> refused;             // in the user's order
  std::vector<std::string> notes;           // for the user, in the order they arose
};

// Delivers every length and writes the folder into `destination`; see the top of this file. Sends `rendering`
// before each delivery and `writing` after each mix file on `channel`. Fails with "Choose at least one length.",
// with the sentence for a mix word that names none, with "Choose at least one mix: Full, Instrumental or
// Underscore.", with "Nothing was made. " and the refusals (and the notes of the mixes not made, when none of the
// asked mixes exists for the track), with the cancelled error when `cancel` is seen set, or
// with the error of a delivery or a write; then nothing is left under the final name, nor the staged folder.
[[nodiscard]] Result<CutdownRunResult> run_cutdowns(const edits::CutdownPlanner& planner, const CutdownOptions& options,
                                                    const RunChoices& choices, const std::filesystem::path& destination,
                                                    const std::atomic<bool>& cancel,
                                                    const progress::ProgressChannel& channel);

}  // namespace vorn::cutdown_delivery
