#include "core/crash/problem_mail.hpp"

#include <fmt/format.h>

#include "core/base/version.hpp"
#include "core/crash/scrub.hpp"

namespace vorn::crash {

std::string percent_encode(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    const bool kept = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
                      byte == '-' || byte == '.' || byte == '_' || byte == '~';
    if (kept) {
      out += c;
    } else {
      out += fmt::format("%{:02X}", byte);
    }
  }
  return out;
}

std::string problem_mail_body(const ProblemFacts& facts, std::string_view details) {
  return fmt::format(
      "What happened (and what you expected):\n\n\n\n---\nVorn Audio {} \u00b7 linux {} (x86_64)\n{}\n{}",
      facts.version, facts.system, facts.models, scrub_problem_text(details, kProblemChars));
}

std::string problem_mail_address(std::string_view support, const ProblemFacts& facts, std::string_view details) {
  const std::string subject = fmt::format("Vorn Audio {} problem", program_version());
  return fmt::format("mailto:{}?subject={}&body={}", support, percent_encode(subject),
                     percent_encode(problem_mail_body(facts, details)));
}

}  // namespace vorn::crash
