#pragma once

// The Live set texts as the build embeds them, byte for byte, from the files of core/daw/resources/als/ (see
// tools/embed_files.cmake): one function a file, named after it. They keep the files' LF line ends; the writer
// reads them through als_texts.hpp, which gives the set's CR LF.

#include <string_view>

namespace vorn::daw::als_files {

std::string_view header();
std::string_view audio_track();
std::string_view midi_track();
std::string_view group_track();
std::string_view tail();
std::string_view audio_clip();
std::string_view midi_clip();

}  // namespace vorn::daw::als_files
