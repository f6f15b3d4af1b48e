#include "core/crash/scrub.hpp"

#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "core/base/never_destroyed.hpp"
#include "core/base/text.hpp"

namespace vorn::crash {

namespace {

// Every extension of a file the program reads, writes or names: audio of each container it decodes, MIDI, the
// sessions and projects of every DAW it knows, its own records, archives, documents and pictures. Longer
// spellings first where one begins another, though the word boundary after the group settles it either way.
#define VORN_FILE_EXTENSIONS                                                                                    \
  u"wave|wav|bwf|rf64|w64|aiff|aifc|aif|flac|mp3|mp2|m4a|m4b|m4v|mp4|mov|aac|adts|alac|ogg|oga|opus|caff|caf|"  \
  u"wv|sd2|midi|mid|smf|als|alc|rpp-bak|rpp|ptx|ptf|pts|flp|cpr|npr|song|aup3|band|logicx|logic|bwproject|"     \
  u"dawproject|aaf|omf|fcpxml|xml|edl|vornprofile|vornspec|vorncheck|zip|gz|tgz|tar|7z|rar|jsonl|json|txt|pdf|" \
  u"csv|html|htm|md|png|jpeg|jpg|onnx|partial"

// A character of a name in straight quotes: anything but a quote or a line feed, or an apostrophe inside a word.
#define VORN_QUOTED_CHAR u"(?:[^\"'\\n]|(?<=\\w)'(?=\\w))"

// One piece of a path between spaces: no quote or bracket, though an apostrophe inside a word ("Client's") is part
// of it.
#define VORN_PATH_CHAR u"(?:[^\\s\"'()]|(?<=\\w)'(?=\\w))"
// The continuation of a path across spaces: the next piece when it holds a separator or ends in a file's extension;
// or, while the path so far hasn't ended in a file name or a comma, colon or semicolon, up to six plain words
// before such a piece that doesn't start a path of its own ("Big Band Session 2024/Horns"), before a colon that ends
// the path ("Couldn't access /media/ana/USB DRIVE: …") or before the words Vorn's own sentences put after a path
// ("… isn't a folder Vorn can open"): without the last two, the last folder's words after a space would stay.
#define VORN_PATH_ENDS_IN_SEPARATOR_OR_EXTENSION u"(?:[\\\\/]|\\.(?i:" VORN_FILE_EXTENSIONS u")\\b)"
#define VORN_PATH_WORD VORN_PATH_CHAR u"*[^\\s\"'(),;:]"
#define VORN_PATH_GOES_ON \
  u"(?:\\s+(?=" VORN_PATH_CHAR u"*" VORN_PATH_ENDS_IN_SEPARATOR_OR_EXTENSION u")" VORN_PATH_CHAR                 \
  u"+|(?<!\\.(?i:" VORN_FILE_EXTENSIONS u"))(?<![,;:])\\s+"                                                      \
  u"(?=(?:" VORN_PATH_WORD u"\\s+){1,6}(?![~/\\\\]|[A-Za-z]:[\\\\/])" VORN_PATH_CHAR                            \
  u"*" VORN_PATH_ENDS_IN_SEPARATOR_OR_EXTENSION u"|(?:" VORN_PATH_WORD u"\\s+){0,5}" VORN_PATH_WORD u":(?:\\s|$)" \
  u"|(?:" VORN_PATH_WORD u"\\s+){1,6}isn't a (?:folder Vorn can open|regular file))" VORN_PATH_CHAR u"+)*"

// Where a Windows path starts: a drive (D:\), or a share on another machine (\\studio-nas\), whose
// server and share names are the user's as much as the folders below them.
#define VORN_WINDOWS_PATH_START u"(?:[A-Za-z]:[\\\\/]|\\\\\\\\[^\\s\"'\\\\/]+\\\\)"

// Paths are taken in this order; each works on what the one before left.
//  1. a path inside quotes, whole, spaces and apostrophes inside words included: the quotes stay; then, inside
//     straight quotes as other programs' messages write them, anything holding a separator as a path and anything
//     ending in one of the extensions above as a file name ("'Ana Lopez - Final Mix.wav'"), whole;
//  2. a path inside square brackets, as the file system's own errors name theirs ("… [/home/ana/Client Songs]"),
//     whole up to the closing bracket, which stays;
//  3. inside the curly quotes of Vorn's own sentences, anything holding a separator (a full or relative path,
//     "Client Songs/Kick In.wav") as a path and anything ending in one of the extensions above ("Final Mix v2.wav")
//     as a file name, whole: the quotes stay. Left to the patterns below, the words before the last space of such
//     a name would stay;
//  4. a drive or share path, continued across spaces (a folder or file name with spaces in it);
//  5. a slash or home path at the start or after a space, quote, bracket, "=", ":", "," or ";", with at least one
//     more slash, continued across spaces the same way; the character before it stays;
//  6. a relative path ("Music/Client Album/01 Intro.wav"), continued the same way from its first piece that holds a
//     separator, when it ends in a file name or holds two separators beside names with a letter in them:
//     "either/or", "L/R" and "60/30/15" are words;
//  7. e-mail addresses;
//  8. file names with one of the extensions above, a bracketed part ("Take (Final).wav") included.
constexpr const char16_t* kPatterns[] = {
    u"([\"'])(?:~|/|" VORN_WINDOWS_PATH_START u")(?:[^\"'\\n]|(?<=\\w)'(?=\\w))*\\1",
    u"(?<!\\w)([\"'])(?=" VORN_QUOTED_CHAR u"*[\\\\/])" VORN_QUOTED_CHAR u"*+\\1(?!\\w)",
    u"(?<!\\w)([\"'])" VORN_QUOTED_CHAR u"*\\.(?i:" VORN_FILE_EXTENSIONS u")\\1(?!\\w)",
    u"\\[(?:~|/|" VORN_WINDOWS_PATH_START u")[^\\]]*\\]",
    u"\u201C(?=[^\u201D]*[\\\\/])[^\u201D]*+\u201D",
    u"\u201C[^\u201D]*\\.(?i:" VORN_FILE_EXTENSIONS u")\u201D",
    VORN_WINDOWS_PATH_START VORN_PATH_CHAR u"*" VORN_PATH_GOES_ON,
    u"(^|[\\s\"'(=:,;\\[{<\u201C\u2018])(?:~|/)" VORN_PATH_CHAR u"*/" VORN_PATH_CHAR u"*" VORN_PATH_GOES_ON,
    u"(^|[\\s\"'(=:,;\\[{<\u201C\u2018])(" VORN_PATH_CHAR u"*\\w[\\\\/]" VORN_PATH_CHAR u"*" VORN_PATH_GOES_ON u")",
    u"(?<![\\w.+-])[\\w.+-]+@[\\w-]+\\.[\\w.-]+",
    u"(?<![^\\s\"'()/\\\\])(?:[^\\s\"'()/\\\\]|\\([^\"'()/"
    u"\\\\\\n]*\\)|(?<=\\w)'(?=\\w))+\\.(?i:" VORN_FILE_EXTENSIONS u")\\b",
};
constexpr const char16_t* kReplacements[] = {
    u"$1<path>$1", u"$1<path>$1", u"$1<file>$1", u"[<path>]", u"\u201C<path>\u201D", u"\u201C<file>\u201D", u"<path>",
    u"$1<path>",   nullptr,       u"<email>",    u"<file>"};
constexpr std::size_t kPatternCount = std::size(kPatterns);
static_assert(std::size(kReplacements) == kPatternCount);
// The relative path's pattern, whose matches are kept or replaced one by one (its replacement is none).
constexpr std::size_t kRelativePath = 8;
// A relative path that ends in a file name, the punctuation after it aside.
constexpr const char16_t* kEndsInFileName = u"\\.(?i:" VORN_FILE_EXTENSIONS u")[,;:.]*$";

struct Compiled {
  std::vector<std::unique_ptr<icu::RegexPattern>> patterns;
  std::unique_ptr<icu::RegexPattern> ends_in_file_name;
};

std::unique_ptr<icu::RegexPattern> compile(const char16_t* text) {
  UErrorCode status = U_ZERO_ERROR;
  UParseError where;
  std::unique_ptr<icu::RegexPattern> pattern(icu::RegexPattern::compile(icu::UnicodeString(text), 0, where, status));
  if (U_FAILURE(status)) std::abort();
  return pattern;
}

// Compiled once by the first thread that needs them, read-only after; fixed texts, so a failure is a fault here.
Compiled compile_patterns() {
  Compiled out;
  for (const char16_t* text : kPatterns) out.patterns.push_back(compile(text));
  out.ends_in_file_name = compile(kEndsInFileName);
  return out;
}

// Compiled once by the first thread that needs them, read-only after; fixed texts, so a failure is a fault here.
// Never destroyed: the fault hook may scrub on one thread while the process is ending on another.
const Compiled& compiled() {
  static NeverDestroyed<Compiled> patterns;
  static const bool filled = (patterns.value = compile_patterns(), true);
  (void)filled;
  return patterns.value;
}

bool is_separator(char16_t c) { return c == u'/' || c == u'\\'; }

// Whether the name between separators or spaces that `from` is in, walking by `step`, holds a letter.
bool name_has_letter(const icu::UnicodeString& text, std::int32_t from, std::int32_t step) {
  for (std::int32_t i = from; i >= 0 && i < text.length(); i += step) {
    const char16_t c = text.charAt(i);
    if (is_separator(c) || u_isUWhiteSpace(c) != 0) return false;
    if (u_isalpha(c) != 0) return true;
  }
  return false;
}

// Whether a relative path's match is one: it ends in a file name, or it holds two separators beside a name with a
// letter in it, as no list of words does ("either/or, L/R and 60/30/15").
bool is_relative_path(const icu::UnicodeString& found, const icu::RegexPattern& ends_in_file_name) {
  UErrorCode status = U_ZERO_ERROR;
  const std::unique_ptr<icu::RegexMatcher> matcher(ends_in_file_name.matcher(found, status));
  if (U_FAILURE(status)) std::abort();
  if (matcher->find(status)) return true;
  if (found.indexOf(u", ") >= 0 || found.indexOf(u"; ") >= 0) return false;
  int separators = 0;
  for (std::int32_t i = 0; i < found.length(); ++i) {
    if (is_separator(found.charAt(i)) && (name_has_letter(found, i - 1, -1) || name_has_letter(found, i + 1, 1)))
      ++separators;
  }
  return separators >= 2;
}

// Each relative path's match that is one becomes "<path>", the character before it kept; the others stay as written.
icu::UnicodeString replace_relative_paths(const icu::UnicodeString& text, const Compiled& compiled) {
  UErrorCode status = U_ZERO_ERROR;
  const std::unique_ptr<icu::RegexMatcher> matcher(compiled.patterns[kRelativePath]->matcher(text, status));
  if (U_FAILURE(status)) std::abort();
  icu::UnicodeString out;
  while (matcher->find(status)) {
    const icu::UnicodeString found = matcher->group(2, status);
    matcher->appendReplacement(out, icu::UnicodeString(), status);
    out += matcher->group(1, status);
    out += is_relative_path(found, *compiled.ends_in_file_name) ? icu::UnicodeString(u"<path>") : found;
    if (U_FAILURE(status)) std::abort();
  }
  matcher->appendTail(out);
  return out;
}

bool is_control(char32_t cp) { return cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F); }

bool ends_folder_name(char c) {
  return c == '/' || c == ' ' || c == '"' || c == '\'' || c == ')' || c == ',' || c == ';' || c == ':';
}

// Each whole mention of the home folder as "~" ("/home/ana" is not inside "/home/anabel").
std::string replace_home(const std::string& text, std::string_view home) {
  while (home.size() > 1 && home.back() == '/') home.remove_suffix(1);
  if (home.size() < 2 || home.front() != '/') return text;
  std::string out;
  std::size_t from = 0;
  for (std::size_t at = text.find(home); at != std::string::npos; at = text.find(home, at + 1)) {
    const std::size_t end = at + home.size();
    if (at < from || (end < text.size() && !ends_folder_name(text[end]))) continue;
    out.append(text, from, at - from);
    out += '~';
    from = end;
  }
  out.append(text, from, std::string::npos);
  return out;
}

}  // namespace

std::string scrub_report_text(std::string_view text, std::size_t max_chars) {
  const char* home = std::getenv("HOME");
  return scrub_report_text(text, max_chars, home != nullptr ? std::string_view(home) : std::string_view());
}

std::string scrub_report_text(std::string_view text, std::size_t max_chars, std::string_view home) {
  std::string blanked;
  const std::string valid = utf8_lossy(text);
  for (std::size_t pos = 0; pos < valid.size();) {
    const char32_t cp = next_code_point(valid, pos);
    append_utf8(blanked, is_control(cp) ? U' ' : cp);
  }
  blanked = replace_home(blanked, home);

  icu::UnicodeString unicode =
      icu::UnicodeString::fromUTF8(icu::StringPiece(blanked.data(), static_cast<std::int32_t>(blanked.size())));
  const auto& patterns = compiled().patterns;
  for (std::size_t i = 0; i < kPatternCount; ++i) {
    if (i == kRelativePath) {
      unicode = replace_relative_paths(unicode, compiled());
      continue;
    }
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::RegexMatcher> matcher(patterns[i]->matcher(unicode, status));
    if (U_FAILURE(status)) std::abort();
    unicode = matcher->replaceAll(icu::UnicodeString(kReplacements[i]), status);
    if (U_FAILURE(status)) std::abort();
  }
  std::string replaced;
  unicode.toUTF8String(replaced);

  std::string joined;
  bool after_space = false;
  for (std::size_t pos = 0; pos < replaced.size();) {
    const char32_t cp = next_code_point(replaced, pos);
    if (is_unicode_space(cp)) {
      after_space = true;
      continue;
    }
    if (after_space && !joined.empty()) joined += ' ';
    after_space = false;
    append_utf8(joined, cp);
  }
  return first_characters(joined, max_chars);
}

std::string scrub_problem_text(std::string_view text, std::size_t max_chars) {
  std::string out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    const std::string scrubbed = scrub_report_text(line, kProblemLineChars);
    if (!scrubbed.empty()) {
      if (!out.empty()) out += '\n';
      out += scrubbed;
    }
    start = end + 1;
  }
  return first_characters(out, max_chars);
}

}  // namespace vorn::crash
