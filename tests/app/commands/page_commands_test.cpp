// The page reaches the program only through `invoke(name, args)`, and a name the program doesn't register answers
// "Command <name> not found" at the moment a user presses the button. These tests read every name the page's
// sources send and hold it against the registered commands and ui/src/unbuilt_commands.json, the committed list
// of commands whose screens exist before their work does.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/commands/register.hpp"
#include "app/dispatch/dispatcher.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::app {
namespace {

namespace fs = std::filesystem;

enum class Kind : std::uint8_t { Word, Text, Mark, Pattern };

struct Token {
  Kind kind = Kind::Mark;
  std::string text;  // the word, the mark, or a literal's contents
  int line = 0;
  bool whole = true;  // false for a template literal with substitutions
};

bool word_char(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') || c == '_' ||
         c == '$' || byte >= 0x80;
}

// Reads TypeScript and TSX far enough to tell code from comments, strings, template literals and regular
// expressions: a call written inside one of them is no call, and a misread quote or slash must not swallow the
// calls after it. Where it loses its way (something never closed) it says so rather than reading on quietly.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  std::vector<Token> run() {
    while (at_ < text_.size()) step();
    if (!open_.empty()) fault(line_, "a brace or template substitution never closed");
    return std::move(out_);
  }

  // Where it lost its way: the line and what was never closed.
  const std::vector<std::pair<int, std::string>>& faults() const { return faults_; }

 private:
  void step() {
    const char c = text_[at_];
    const std::string_view rest = text_.substr(at_);
    if (c == '\n') {
      ++line_;
      ++at_;
      return;
    }
    if (c == ' ' || c == '\t' || c == '\r') {
      ++at_;
      return;
    }
    if (rest.starts_with("//")) {
      at_ = std::min(text_.find('\n', at_), text_.size());
      return;
    }
    if (rest.starts_with("/*")) {
      const std::size_t end = std::min(text_.find("*/", at_ + 2), text_.size());
      if (end == text_.size()) fault(line_, "a comment never closed");
      line_ += static_cast<int>(std::count(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(end - at_), '\n'));
      at_ = std::min(end + 2, text_.size());
      return;
    }
    // A quote right after a letter is an apostrophe in the page's text ("Don't"); code never puts one there.
    if ((c == '\'' || c == '"') && !(at_ > 0 && word_char(text_[at_ - 1]))) {
      quoted(c);
      return;
    }
    if (c == '`') {
      ++at_;
      template_part(true);
      return;
    }
    if (c == '{') {
      open_.push_back(false);
      mark(1);
      return;
    }
    if (c == '}' && !open_.empty() && open_.back()) {
      open_.pop_back();
      ++at_;
      template_part(false);
      return;
    }
    if (c == '}') {
      if (open_.empty()) fault(line_, "a closing brace with none open");
      if (!open_.empty()) open_.pop_back();
      mark(1);
      return;
    }
    if (c == '/' && pattern_may_start() && pattern()) return;
    if (word_char(c)) {
      const std::size_t start = at_;
      while (at_ < text_.size() && word_char(text_[at_])) ++at_;
      out_.push_back({Kind::Word, std::string(text_.substr(start, at_ - start)), line_});
      return;
    }
    // `=>` is one mark so that its `>` never closes a type argument list.
    mark(rest.starts_with("=>") ? 2 : 1);
  }

  void mark(std::size_t length) {
    out_.push_back({Kind::Mark, std::string(text_.substr(at_, length)), line_});
    at_ += length;
  }

  void fault(int line, std::string what) { faults_.emplace_back(line, std::move(what)); }

  // A '…' or "…" string, which never runs past its line; a quote with no partner on its line is page text.
  void quoted(char quote) {
    std::string value;
    std::size_t i = at_ + 1;
    while (i < text_.size() && text_[i] != quote && text_[i] != '\n') {
      if (text_[i] == '\\' && i + 1 < text_.size() && text_[i + 1] != '\n') ++i;
      value += text_[i++];
    }
    if (i < text_.size() && text_[i] == quote) {
      out_.push_back({Kind::Text, std::move(value), line_});
      at_ = i + 1;
    } else {
      mark(1);
    }
  }

  // A template literal from its start (`head`) or from the end of a substitution, to its end or next
  // substitution. Its head becomes one Text token, whole only when nothing is substituted into it.
  void template_part(bool head) {
    const int line = line_;
    std::string value;
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (c == '\\' && at_ + 1 < text_.size()) {
        if (text_[at_ + 1] == '\n') ++line_;
        value += text_[at_ + 1];
        at_ += 2;
      } else if (c == '`') {
        ++at_;
        out_.push_back({Kind::Text, std::move(value), line, head});
        return;
      } else if (c == '$' && text_.substr(at_).starts_with("${")) {
        at_ += 2;
        open_.push_back(true);
        if (head) out_.push_back({Kind::Text, std::move(value), line, false});
        return;
      } else {
        if (c == '\n') ++line_;
        value += c;
        ++at_;
      }
    }
    fault(line, "a template literal never closed");
  }

  // A slash starts a regular expression where a value is expected: at the start, after an operator or an opening
  // mark, or after a keyword that takes a value. "</" closes a TSX element.
  bool pattern_may_start() const {
    static const std::set<std::string, std::less<>> keywords = {"await", "case",       "delete", "do",   "else",
                                                                "in",    "instanceof", "new",    "of",   "return",
                                                                "throw", "typeof",     "void",   "yield"};
    if (at_ > 0 && text_[at_ - 1] == '<') return false;
    if (out_.empty()) return true;
    const Token& last = out_.back();
    if (last.kind == Kind::Mark) return last.text != ")" && last.text != "]" && last.text != "}";
    return last.kind == Kind::Word && keywords.contains(last.text);
  }

  // False when no closing slash is on the line: a division or a slash in the page's text after all.
  bool pattern() {
    bool in_class = false;
    for (std::size_t i = at_ + 1; i < text_.size() && text_[i] != '\n'; ++i) {
      const char c = text_[i];
      if (c == '\\') {
        if (i + 1 >= text_.size() || text_[i + 1] == '\n') return false;
        ++i;
      } else if (c == '[') {
        in_class = true;
      } else if (c == ']') {
        in_class = false;
      } else if (c == '/' && !in_class) {
        ++i;
        while (i < text_.size() && word_char(text_[i])) ++i;  // flags
        out_.push_back({Kind::Pattern, std::string(text_.substr(at_, i - at_)), line_});
        at_ = i;
        return true;
      }
    }
    return false;
  }

  std::string_view text_;
  std::size_t at_ = 0;
  int line_ = 1;
  std::vector<bool> open_;  // the braces open now, true for a template literal's `${`
  std::vector<Token> out_;
  std::vector<std::pair<int, std::string>> faults_;
};

struct PageCalls {
  std::map<std::string, std::string> names;  // each command name sent, and where it is first sent from
  std::vector<std::string> unreadable;       // "<file>:<line>: …" for each use of invoke whose name can't be read
};

// The command names one source file sends. A name counts only when it is the literal first argument of a call of
// `invoke` (type arguments allowed, a member call such as `bridge.invoke(…)` too); any other use of `invoke` (a
// computed name, invoke passed on as a value or imported under another name) could send a name no reader can see,
// so it is reported rather than passed over.
void read_calls(std::string_view source, std::string_view file, PageCalls& calls) {
  Scanner scanner(source);
  const std::vector<Token> tokens = scanner.run();
  auto report = [&](int line, std::string_view what) {
    calls.unreadable.push_back(fmt::format("{}:{}: {}", file, line, what));
  };
  for (const auto& [line, what] : scanner.faults()) report(line, what);
  auto is = [&](std::size_t k, Kind kind, std::string_view text) {
    return k < tokens.size() && tokens[k].kind == kind && tokens[k].text == text;
  };
  for (std::size_t k = 0; k < tokens.size(); ++k) {
    if (is(k, Kind::Word, "import") && !is(k + 1, Kind::Mark, "(") && !is(k + 1, Kind::Mark, ".")) {
      // An import statement runs to its module's name, its first literal.
      for (++k; k < tokens.size() && tokens[k].kind != Kind::Text; ++k) {
        if (is(k, Kind::Word, "invoke") && is(k + 1, Kind::Word, "as")) {
          report(tokens[k].line, "invoke imported under another name");
        }
      }
      continue;
    }
    // A module's own typed invoke is declared, not called: `function invoke` or `const invoke = invokerOf<…>()`.
    const bool declared =
        k > 0 && (is(k - 1, Kind::Word, "function") || is(k - 1, Kind::Word, "const") || is(k - 1, Kind::Word, "let"));
    if (!is(k, Kind::Word, "invoke") || declared) continue;
    std::size_t at = k + 1;
    if (is(at, Kind::Mark, "<")) {
      for (int depth = 0; at < tokens.size(); ++at) {
        if (is(at, Kind::Mark, "<")) ++depth;
        if (is(at, Kind::Mark, ">") && --depth == 0) {
          ++at;
          break;
        }
      }
    }
    const bool literal = is(at, Kind::Mark, "(") && at + 1 < tokens.size() && tokens[at + 1].kind == Kind::Text &&
                         tokens[at + 1].whole && (is(at + 2, Kind::Mark, ",") || is(at + 2, Kind::Mark, ")"));
    if (!literal) {
      report(tokens[k].line, "invoke without a literal command name");
      continue;
    }
    calls.names.try_emplace(tokens[at + 1].text, fmt::format("{}:{}", file, tokens[at + 1].line));
  }
}

PageCalls read_page(const fs::path& root) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const fs::path& path = entry.path();
    if (entry.is_regular_file() && (path.extension() == ".ts" || path.extension() == ".tsx")) files.push_back(path);
  }
  std::ranges::sort(files);
  PageCalls calls;
  for (const auto& path : files) read_calls(test::slurp(path), path.lexically_relative(root).generic_string(), calls);
  return calls;
}

struct Disagreements {
  std::vector<std::string> unknown;     // sent, yet neither registered nor listed as not built
  std::vector<std::string> now_built;   // listed as not built, yet registered
  std::vector<std::string> not_called;  // listed as not built, yet no longer sent
};

Disagreements compare(const PageCalls& calls, const Dispatcher& dispatcher, const std::vector<std::string>& unbuilt) {
  Disagreements out;
  for (const auto& [name, where] : calls.names) {
    if (!dispatcher.knows(name) && std::ranges::find(unbuilt, name) == unbuilt.end()) out.unknown.push_back(name);
  }
  for (const auto& name : unbuilt) {
    if (dispatcher.knows(name)) out.now_built.push_back(name);
    if (!calls.names.contains(name)) out.not_called.push_back(name);
  }
  return out;
}

// Every form the page writes a call in, and the near misses around them: names in comments and strings that are
// no calls, quotes and slashes in a pattern and in the page's text that must not swallow the calls after them,
// uses of invoke whose name can't be read, and one misspelt name.
constexpr std::string_view kSample = R"ts(import { Channel, invoke } from './bridge';
import * as bridge from './bridge';
import { invoke as send } from './bridge';
// invoke('in_a_line_comment') is no call,
/* nor is invoke("in_a_block_comment") */
const address = `/invoke/${encodeURIComponent(name)}`;
const segments = path.split(/['"`\/]/);
export const operations = {
  scanFolder: (root, onEvent) => invoke('scan_folder', { root, onEvent }),
  planStems: (root) => invoke<StemsPlan>("plan_stems", { root }),
  listProjects: () => invoke<Record<string, Array<() => void>>>(`list_projects`),
  reviewSession: (root) =>
    invoke(
      'review_sesion',
      { root },
    ),
  cancelScan: () => bridge.invoke('cancel_scan'),
  runAny: (command) => invoke(command, {}),
  runKind: (kind) => invoke(`run_${kind}`),
  planKind: (kind) => invoke('plan_' + kind),
};
export const Help = ({ url }) => <p><b>Don't</b> panic, <a onClick={() => invoke('open_url', { url })}>read on</a></p>;
export const later = invoke;
const invoke = invokerOf<Commands>();
)ts";

std::vector<std::string> names_of(const PageCalls& calls) {
  std::vector<std::string> out;
  for (const auto& [name, where] : calls.names) out.push_back(name);
  return out;
}

TEST(PageCommands, ReadsEveryCallFormAndReportsNamesItCannotRead) {
  PageCalls calls;
  read_calls(kSample, "sample.tsx", calls);
  EXPECT_EQ(names_of(calls), (std::vector<std::string>{"cancel_scan", "list_projects", "open_url", "plan_stems",
                                                       "review_sesion", "scan_folder"}));
  EXPECT_EQ(calls.names.at("review_sesion"), "sample.tsx:14");
  EXPECT_EQ(calls.unreadable, (std::vector<std::string>{
                                  "sample.tsx:3: invoke imported under another name",
                                  "sample.tsx:18: invoke without a literal command name",
                                  "sample.tsx:19: invoke without a literal command name",
                                  "sample.tsx:20: invoke without a literal command name",
                                  "sample.tsx:23: invoke without a literal command name",
                              }));
}

TEST(PageCommands, TheCheckReportsAMisspeltNameAndAStaleList) {
  Dispatcher dispatcher;
  register_commands(dispatcher);
  PageCalls calls;
  read_calls(kSample, "sample.tsx", calls);
  const Disagreements found = compare(calls, dispatcher, {"list_projects", "not_a_command"});
  EXPECT_EQ(found.unknown, std::vector<std::string>{"review_sesion"});
  EXPECT_EQ(found.now_built, std::vector<std::string>{"list_projects"});
  EXPECT_EQ(found.not_called, std::vector<std::string>{"not_a_command"});
}

TEST(PageCommands, EveryNameThePageSendsIsRegisteredOrListedAsNotBuilt) {
  const fs::path page = fs::path(VORN_SOURCE_DIR) / "ui" / "src";
  const fs::path list_file = page / "unbuilt_commands.json";
  ASSERT_TRUE(fs::is_regular_file(list_file)) << list_file;
  const auto list = nlohmann::json::parse(test::slurp(list_file), nullptr, false);
  ASSERT_TRUE(list.is_array() && std::ranges::all_of(list, [](const auto& name) { return name.is_string(); }))
      << list_file << " holds one array of command names";
  const auto unbuilt = list.get<std::vector<std::string>>();
  EXPECT_TRUE(std::ranges::adjacent_find(unbuilt, std::greater_equal<>()) == unbuilt.end())
      << list_file << " keeps its names sorted, each once";

  Dispatcher dispatcher;
  register_commands(dispatcher);
  const PageCalls calls = read_page(page);
  EXPECT_EQ(calls.unreadable, std::vector<std::string>{})
      << "each call of invoke names its command with a literal, so that this check sees every name the page sends";

  const Disagreements found = compare(calls, dispatcher, unbuilt);
  std::string sent_from;
  for (const auto& name : found.unknown) sent_from += fmt::format("\n  {} (sent from {})", name, calls.names.at(name));
  EXPECT_EQ(found.unknown, std::vector<std::string>{})
      << "the page sends these names, which are neither registered nor listed in " << list_file << sent_from;
  EXPECT_EQ(found.now_built, std::vector<std::string>{})
      << "these commands are registered now: take them off " << list_file;
  EXPECT_EQ(found.not_called, std::vector<std::string>{})
      << "the page no longer sends these names: take them off " << list_file;
}

}  // namespace
}  // namespace vorn::app
