// Writes the beat model's input for a signal, made by the program's own front end, so that the training
// scripts can hold their copy of it to the program's (models/train/check_spectrogram.py).
//
//   vorn_beat_spectrogram SAMPLES.f32 OUT.f32
//
// SAMPLES.f32 holds mono 22,050 Hz samples as little-endian 32-bit floats; OUT.f32 gets the frames, 128 values
// each, in the same form.

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "core/analysis/beats.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: vorn_beat_spectrogram SAMPLES.f32 OUT.f32\n", stderr);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (!in.eof() && in.fail()) {
    std::fprintf(stderr, "can't read %s\n", argv[1]);
    return 1;
  }
  std::vector<float> samples(bytes.size() / sizeof(float));
  std::copy_n(bytes.data(), samples.size() * sizeof(float), reinterpret_cast<char*>(samples.data()));
  const auto front_end = vorn::analysis::make_beat_front_end();
  const std::vector<float> frames = vorn::analysis::beat_spectrogram(front_end, samples);
  std::ofstream out(argv[2], std::ios::binary);
  out.write(reinterpret_cast<const char*>(frames.data()), static_cast<std::streamsize>(frames.size() * sizeof(float)));
  return out ? 0 : 1;
}
