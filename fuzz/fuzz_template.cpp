// Template loading: the first byte picks the DAW (REAPER project, DAWproject package or Live set, as files, or the
// DAWproject and Live set XML read directly); the rest is the template.

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "core/template/als.hpp"
#include "core/template/load.hpp"
#include "fuzz/support.hpp"

using namespace vorn;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::span<const std::uint8_t> body(data + 1, size - 1);
  const auto text = fuzz::as_text(body.data(), body.size());
  std::vector<lexicon::TrackGroup> groups;
  for (int g = 0; g <= static_cast<int>(lexicon::TrackGroup::Unknown); ++g)
    groups.push_back(static_cast<lexicon::TrackGroup>(g));
  const std::map<lexicon::TrackGroup, std::string> names{{lexicon::TrackGroup::Drums, "Kit"},
                                                         {lexicon::TrackGroup::Vocals, "Vox"}};

  const fuzz::TempDir dir;
  const auto load = [&](daw::Daw daw, std::string_view name) {
    const auto path = dir.write(name, body);
    if (auto planned = templates::load_template(daw, path, groups, names)) {
      fuzz::require(planned->routes.size() == groups.size(), "a group without a route");
      (void)templates::template_summary(*planned, daw);
    }
  };
  switch (data[0] % 5) {
    case 0: load(daw::Daw::Reaper, "template.rpp"); break;
    case 1: load(daw::Daw::Bitwig, "template.dawproject"); break;
    case 2: load(daw::Daw::Ableton, "template.als"); break;
    case 3: (void)templates::dawproject_template_targets(text); break;
    case 4: (void)templates::live_set_template_targets(text); break;
  }
  return 0;
}
