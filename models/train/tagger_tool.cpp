// The sound tagger's training helper: it gives the training scripts the program's own class table, its own
// log-mel front end and its own instrument-group decision, so a model is taught and judged on exactly what the
// scan computes. Run by scripts/train-models, never by the program.
//
//   tagger_tool classes                    one line per tagger class: index, group number, name (tab-separated)
//   tagger_tool mel CLIPS SAMPLES OUT       CLIPS holds raw 32 kHz float clips of SAMPLES samples each; OUT gets
//                                           their log-mel spectrograms, 128 × T floats each, band-major
//   tagger_tool groups MODEL FILE...        per file: name, group number (or -1 when not clear enough to name),
//                                           confidence, reason; MODEL "-" scans without the tagger

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/analysis/classify.hpp"
#include "core/analysis/mel.hpp"
#include "core/analysis/tagger.hpp"
#include "core/audio/sniff.hpp"
#include "core/scan/decode_pass.hpp"

namespace {

namespace analysis = vorn::analysis;

int usage() {
  std::cerr << "usage: tagger_tool classes | mel CLIPS SAMPLES OUT | groups MODEL|- FILE...\n";
  return 2;
}

int print_classes() {
  for (const auto& row : analysis::tagger_classes()) {
    std::cout << row.index << '\t' << static_cast<int>(row.group) << '\t' << row.name << '\n';
  }
  return 0;
}

int write_mels(const std::string& clips_path, std::uint64_t samples, const std::string& out_path) {
  std::ifstream in(clips_path, std::ios::binary);
  std::ofstream out(out_path, std::ios::binary);
  if (!in || !out || samples == 0) {
    std::cerr << "tagger_tool: can't read " << clips_path << " or write " << out_path << "\n";
    return 1;
  }
  const auto front = analysis::tagger_front_end_new();
  std::vector<float> clip(samples);
  const auto bytes = static_cast<std::streamsize>(samples * sizeof(float));
  std::uint64_t count = 0;
  while (in.read(reinterpret_cast<char*>(clip.data()), bytes)) {
    const auto mel = analysis::tagger_mel_spectrogram(front, clip);
    out.write(reinterpret_cast<const char*>(mel.data()), static_cast<std::streamsize>(mel.size() * sizeof(float)));
    ++count;
  }
  std::cerr << "tagger_tool: " << count << " clips\n";
  return out ? 0 : 1;
}

int print_groups(const std::string& model, int first, int argc, char** argv) {
  if (model != "-") {
    analysis::set_tagger_model_path(model);
  } else {
    unsetenv("KELM_TAGGER_MODEL");
  }
  // As the folder scan hears a file whose name says nothing: three loud passages.
  vorn::scan::DecodePassOptions options;
  options.passage_limit = 3;
  options.beat_mode = analysis::BeatMode::Never;
  options.loudness_wanted = false;
  for (int i = first; i < argc; ++i) {
    const std::string path = argv[i];
    const auto container = vorn::audio::sniff_container(path);
    if (!container) {
      std::cout << path << "\t-2\t-\tunreadable\n";
      continue;
    }
    const auto analysed = vorn::scan::analyse_audio_file(path, *container, options);
    if (!analysed || !analysed->features) {
      std::cout << path << "\t-2\t-\tnot analysed\n";
      continue;
    }
    const auto& features = *analysed->features;
    const int group = features.guess ? static_cast<int>(features.guess->group) : -1;
    const int confidence = features.guess ? static_cast<int>(features.guess->confidence) : -1;
    std::cout << path << '\t' << group << '\t' << confidence << '\t' << features.reason.value_or("") << '\n';
  }
  if (model != "-" && analysis::tagger_model_status() != "loaded") {
    std::cerr << "tagger_tool: the model " << model << " is " << analysis::tagger_model_status() << "\n";
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    return usage();
  }
  const std::string_view command = argv[1];
  if (command == "classes" && argc == 2) {
    return print_classes();
  }
  if (command == "mel" && argc == 5) {
    return write_mels(argv[2], std::strtoull(argv[3], nullptr, 10), argv[4]);
  }
  if (command == "groups" && argc >= 3) {
    return print_groups(argv[2], 3, argc, argv);
  }
  return usage();
}
