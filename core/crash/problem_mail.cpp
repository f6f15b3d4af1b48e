/*
 * Composes a problem report as plain text and wraps it in a mail link. Only the details are
 * scrubbed, and encoding comes last, over the finished body.
 */
#include "core/crash/problem_mail.hpp"

#include <fmt/format.h>

#include "core/base/version.hpp"
#include "core/crash/scrub.hpp"

namespace vorn::crash {

std::string problem_mail_body(const ProblemFacts& facts, std::string_view details) {
  return fmt::format(
      "What happened (and what you expected):\n\n\n\n---\nVorn Audio {} \u00b7 linux {} (x86_64)\n{}\n{}",
      facts.version, facts.system, facts.models, scrub_problem_text(details, kProblemChars));
}

std::string problem_mail_address(std::string_view support, const ProblemFacts& facts, std::string_view details) {
  const std::string subject = fmt::format("Vorn Audio {} problem", program_version());
  // With subject and body encoded, an `&` or line break inside them can't end a field; `support`
  // goes in as given.
  return fmt::format("mailto:{}?subject={}&body={}", support, percent_encode(subject),
                     percent_encode(problem_mail_body(facts, details)));
}

}  // namespace vorn::crash
