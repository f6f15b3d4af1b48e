#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorn::delivery {

// The name of the folder that directly holds `rel_path` when that folder is named as a cutdown of a track ("Song
// 30s", "Song 30sec", "Song 30"), letter case kept, so that a cutdown's stems can be told from the full mix's;
// none for a file at the top or in any other folder ("Stems", a lone "30").
std::optional<std::string> cutdown_folder_name(std::string_view rel_path);

}  // namespace vorn::delivery
