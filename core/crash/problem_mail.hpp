#pragma once

// The problem report the user sends from Settings or an error banner: a new e-mail to support, filled in with the
// program's version, the system, the listening models' state and the page's account of what went wrong, scrubbed.

#include <string>
#include <string_view>

#include "core/base/text.hpp"

namespace vorn::crash {

struct ProblemFacts {
  std::string version;  // the version with its build
  std::string system;   // the system's name
  std::string models;   // "Models: sound tagger ready, beat model loaded, music model missing"
};

// The mail's fields are percent-encoded as any link component is.
using vorn::percent_encode;

// The body: the questions, three empty lines, "---", the version and system, the models, then the details scrubbed
// to 1500 characters.
std::string problem_mail_body(const ProblemFacts& facts, std::string_view details);

// "mailto:ADDRESS?subject=…&body=…".
std::string problem_mail_address(std::string_view support, const ProblemFacts& facts, std::string_view details);

}  // namespace vorn::crash
