#pragma once

// The JSON form of the sample format a build or conversion writes, and of the sample rate a request asks for.

#include "core/audio/wav_writer.hpp"
#include "core/json/json.hpp"

namespace vorn::audio {

inline auto json_form(json::For<SampleFormat>) {
  return json::enumeration(json::named(SampleFormat::I16, "i16"), json::named(SampleFormat::I24, "i24"),
                           json::named(SampleFormat::F32, "f32"));
}

// A sample rate a request asks Vorn to write: a u32 within the rates Vorn writes. Any other rate fails the
// reading with the sentence of `check_written_rate`, so a request naming one is refused before anything is made.
struct WrittenRateCodec {
  static json::Status read(json::TextReader& r, std::uint32_t& out) {
    VORN_TRY(json::IntegerCodec<std::uint32_t>::read(r, out));
    const auto written = check_written_rate(out);
    if (!written) return std::unexpected(r.fix_position(json::Error{core_error_message(written.error())}));
    return {};
  }
  template <class Tree>
  static json::Status read(const Tree& v, json::TreeSource source, std::uint32_t& out) {
    VORN_TRY(json::IntegerCodec<std::uint32_t>::read(v, source, out));
    const auto written = check_written_rate(out);
    if (!written) return std::unexpected(json::Error{core_error_message(written.error())});
    return {};
  }
  static void write(json::Writer& w, std::uint32_t rate) { json::IntegerCodec<std::uint32_t>::write(w, rate); }
};

// The same for a request's optional rate, where null or a missing key keeps each file's own rate.
using OptionalWrittenRateCodec = json::OptionalCodec<WrittenRateCodec>;

}  // namespace vorn::audio
