// Making one candidate into an edit on request, through find edits; kept apart from the variant lists so that
// what only lists and counts candidates doesn't pull in the renderer.

#include <utility>

#include "core/edits/describe.hpp"
#include "core/edits/variants.hpp"

namespace vorn::edits {

MadeCutdown make_asked_edit(const CutdownPlanner& planner, const EditMaking& making,
                            const cutdown::Candidate& candidate, double length, AskedNote note) {
  EditSearch search;
  search.picks = {candidate};
  search.length = length;
  search.step = 0;
  MadeCutdown made =
      find_edits(*making.data, planner, planner.similarity(), making.rate, search, *making.listener, making.render);
  if (!made.renders) return made;
  made.asked = std::move(note);
  made.facts = describe_ending(planner, made);
  return made;
}

AskedEditMaker asked_edit_maker(const CutdownPlanner& planner, EditMaking making) {
  return [&planner, making = std::move(making)](const cutdown::Candidate& candidate, double length, AskedNote note) {
    return make_asked_edit(planner, making, candidate, length, std::move(note));
  };
}

}  // namespace vorn::edits
