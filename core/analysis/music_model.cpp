/*
 * Connects the music model to the rest of the program: a lock-guarded folder setting, a status
 * word, a style guess for one file, and a journal of listeners' answers to such guesses. A guess
 * goes from the shared model through its hearing of the file to `style_of`, and a failure on the
 * way becomes an empty result. Answers take a separate path: checked, tidied, written as one JSON
 * object and appended as a line under the caller's data folder.
 */
#include "core/analysis/music_model.hpp"

#include <chrono>
#include <mutex>
#include <system_error>

#include "core/analysis/music_listening.hpp"
#include "core/json/writer.hpp"
#include "core/os/whole_file.hpp"

namespace vorn::analysis {

namespace {

constexpr std::string_view kFeedbackJournal = "style-feedback.jsonl";
constexpr std::size_t kFeedbackValueChars = 120;

struct MusicModelSetting {
  std::mutex mutex;
  std::optional<std::filesystem::path> dir;
};

// The function-local static is built on first use, and the language makes that safe when several
// threads arrive at once.
MusicModelSetting& music_setting() {
  static MusicModelSetting setting;
  return setting;
}

// One UTF-8 sequence from the front of `text`; a malformed byte stands alone as itself.
char32_t next_code_point(std::string_view text, std::size_t& length) {
  // `text` must not be empty, since its first byte is read unchecked.
  const auto lead = static_cast<unsigned char>(text[0]);
  std::size_t count = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
  if (count > text.size()) {
    count = 1;
  }
  // The shift leaves just the lead byte's payload bits: for C3 A9 the count is 2, the mask 0x1F,
  // and 3 << 6 | 0x29 gives U+00E9.
  char32_t cp = count == 1 ? lead : lead & (0x7F >> count);
  for (std::size_t i = 1; i < count; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if ((c & 0xC0) != 0x80) {
      // Only the lead byte is consumed, so in C3 41 the "A" is still read as a character of its
      // own.
      length = 1;
      return lead;
    }
    cp = (cp << 6) | (c & 0x3F);
  }
  length = count;
  return cp;
}

// Unicode's White_Space property.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// White-space runs become one space (none at the ends), then at most 120 characters are kept; nothing left
// gives none.
std::optional<std::string> clean_feedback_value(std::string_view value) {
  std::string out;
  std::size_t chars = 0;
  bool gap = false;
  while (!value.empty() && chars < kFeedbackValueChars) {
    std::size_t length = 1;
    const char32_t c = next_code_point(value, length);
    if (is_white_space(c)) {
      // A gap is only remembered here and written when a later character arrives, so "  Hip \t Hop
      // " becomes "Hip Hop".
      gap = !out.empty();
    } else {
      if (gap) {
        out += ' ';
        ++chars;
        gap = false;
        if (chars == kFeedbackValueChars) {
          break;
        }
      }
      // The original bytes are copied, not re-encoded, and the limit counts code points: 120
      // three-byte characters take 360 bytes.
      out.append(value.substr(0, length));
      ++chars;
    }
    value.remove_prefix(length);
  }
  if (out.empty()) {
    return std::nullopt;
  }
  return out;
}

std::int64_t now_unix() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  // A clock set before 1970 gives 0, so the time written is never negative.
  return seconds < 0 ? 0 : seconds;
}

void optional_string(json::Writer& writer, const std::optional<std::string>& text) {
  if (text) {
    writer.string(*text);
  } else {
    writer.null();
  }
}

}  // namespace

// Call this before the first `music_model()`: the outcome of that load stands for the whole
// process, so a later folder doesn't replace the model.
void set_music_model_dir(std::filesystem::path dir) {
  auto& setting = music_setting();
  const std::lock_guard lock(setting.mutex);
  setting.dir = std::move(dir);
}

std::optional<std::filesystem::path> music_model_dir() {
  auto& setting = music_setting();
  const std::lock_guard lock(setting.mutex);
  // Returns a copy made under the lock, so the caller's path can't change when another thread sets
  // a new one.
  return setting.dir;
}

std::string_view music_model_status() {
  switch (music_load_state()) {
    case MusicLoadState::Loaded: return "loaded";
    case MusicLoadState::Failed: return "couldn't load";
    case MusicLoadState::Absent: return "missing";
    case MusicLoadState::NotTried: break;
  }
  // Nothing has been loaded yet, so "ready" means only that a folder with the network was found;
  // loading may still fail.
  return music_model_folder() ? "ready" : "missing";
}

// The first call may be slow because it loads the model. The reason for an empty result isn't
// passed on.
std::optional<Style> guess_genre_mood(const std::filesystem::path& file, std::span<const float> mood_cues) {
  const auto model = music_model();
  if (!model) return std::nullopt;
  const auto hearing = model->hear_file(file);
  if (!hearing) return std::nullopt;
  return style_of(model->labels(), *hearing, mood_cues);
}

Result<void> append_style_feedback(const std::filesystem::path& data_dir, const StyleFeedback& feedback) {
  const bool known_task = feedback.task == "genre" || feedback.task == "mood";
  const bool known_action =
      feedback.action == "confirmed" || feedback.action == "corrected" || feedback.action == "cleared";
  if (!known_task || !known_action) {
    return std::unexpected(message_error("not a genre or mood confirmation"));
  }

  json::Writer writer;
  writer.begin_object();
  writer.key("task");
  writer.string(feedback.task);
  writer.key("action");
  writer.string(feedback.action);
  writer.key("value");
  // A value that is absent or only white space is written as null, so the key is in every line.
  optional_string(writer, feedback.value ? clean_feedback_value(*feedback.value) : std::nullopt);
  writer.key("guesses");
  writer.begin_array();
  for (const auto& guess : feedback.guesses) {
    writer.begin_object();
    writer.key("label");
    writer.string(guess.label);
    writer.key("score");
    writer.number(guess.score);
    writer.key("confidence");
    writer.string(lexicon::confidence_name(guess.confidence));
    writer.end_object();
  }
  writer.end_array();
  writer.key("file");
  optional_string(writer, feedback.file);
  writer.key("folder");
  optional_string(writer, feedback.folder);
  writer.key("atUnix");
  writer.integer(now_unix());
  writer.end_object();
  auto text = std::move(writer).finish();
  if (!text) {
    return std::unexpected(internal_error("style feedback couldn't be written as JSON"));
  }
  *text += '\n';

  std::error_code ec;
  std::filesystem::create_directories(data_dir, ec);
  // A folder that already exists is no error here.
  if (ec) {
    return std::unexpected(io_error_errno(data_dir, ec.value()));
  }
  // One write of the whole line in append mode, so answers given at the same time never interleave; a line an
  // earlier writer left cut short (a full disk, a kill) ends first, so this answer is not glued onto it and lost.
  return os::append_line_to_file(data_dir / kFeedbackJournal, *text);
}

}  // namespace vorn::analysis
