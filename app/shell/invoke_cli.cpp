#include "app/shell/invoke_cli.hpp"

#include <fmt/format.h>

#include <future>
#include <istream>
#include <mutex>
#include <ostream>
#include <vector>

namespace vorn::app {

namespace {

// Channel messages as JSON lines, whole lines only, from whatever thread sends them.
class LineChannels : public ChannelOut {
 public:
  explicit LineChannels(std::ostream& err) : err_(err) {}
  void send(std::uint32_t channel, std::string json) override {
    std::lock_guard lock(mutex_);
    err_ << "{\"channel\":" << channel << ",\"message\":" << json << "}\n";
    err_.flush();
  }

 private:
  std::mutex mutex_;
  std::ostream& err_;
};

struct Request {
  std::string name;
  nlohmann::json args;
};

bool is_channel_key(const std::string& key) { return key == "onEvent" || key == "onProgress"; }

// Runs one command and waits for its answer, so that the next command sees what this one left in the state.
Answer run_one(AppContext& app, const Dispatcher& dispatcher, Request request,
               const std::shared_ptr<ChannelOut>& channels, std::uint32_t& next_channel) {
  if (request.args.is_object()) {
    for (auto& [key, value] : request.args.items()) {
      if (is_channel_key(key) && value.is_string() && value.get<std::string>() == "channel") {
        value = "__CHANNEL__:" + std::to_string(next_channel++);
      }
    }
  }
  std::promise<Answer> settled;
  auto answer = settled.get_future();
  Call call;
  call.name = std::move(request.name);
  call.args = std::move(request.args);
  call.resolve = Resolver([&settled](Answer a) { settled.set_value(std::move(a)); });
  call.channels = channels;
  call.app = &app;
  dispatcher.handle(std::move(call));
  return answer.get();
}

// The sentence inside a failure's JSON string, or the JSON itself when it is something else, on one line: a
// script reads one failure a line, and a file name may hold a line break or another control character, which
// are written as the escapes a JSON string would use.
std::string failure_sentence(const Answer& answer) {
  auto text = json::read_text<std::string>(answer.json);
  const std::string& sentence = text ? *text : answer.json;
  std::string line;
  line.reserve(sentence.size());
  for (const char c : sentence) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '\\') {
      line += "\\\\";
    } else if (byte == '\n') {
      line += "\\n";
    } else if (byte == '\r') {
      line += "\\r";
    } else if (byte == '\t') {
      line += "\\t";
    } else if (byte < 0x20 || byte == 0x7f) {
      line += fmt::format("\\u{:04x}", byte);
    } else {
      line += c;
    }
  }
  return line;
}

}  // namespace

int run_invoke(AppContext& app, const Dispatcher& dispatcher, std::span<const std::string> args,
               const InvokeStreams& streams) {
  std::ostream& out = streams.out;
  std::ostream& err = streams.err;
  const bool from_input = args.size() == 1 && args[0] == "-";
  if (!from_input && (args.empty() || args.size() % 2 != 0)) {
    err << "usage: vorn-audio invoke NAME JSON [NAME JSON]...   or   vorn-audio invoke - (one {\"cmd\", \"args\"} a "
           "line)\n";
    return 2;
  }
  const auto channels = std::make_shared<LineChannels>(err);
  std::uint32_t next_channel = 1;
  const auto run = [&](Request request) {
    const std::string request_name = request.name;
    const Answer answer = run_one(app, dispatcher, std::move(request), channels, next_channel);
    if (!answer.ok) {
      err << failure_sentence(answer) << "\n";
      return false;
    }
    out << answer.json << "\n";
    out.flush();
    // A script that sends the answer to a file on a full disk, or to a closed pipe, must not take the exit status
    // for an answer it never got.
    if (!out) {
      err << "The answer of " << request_name << " couldn't be written to the output.\n";
      return false;
    }
    return true;
  };

  if (!from_input) {
    for (std::size_t i = 0; i < args.size(); i += 2) {
      auto parsed = json::parse_tree(args[i + 1]);
      if (!parsed) {
        err << "The arguments of " << args[i] << " are not JSON: " << parsed.error().text() << "\n";
        return 1;
      }
      if (!run({args[i], std::move(*parsed)})) return 1;
    }
    wait_for_tasks();
    return 0;
  }
  std::string line;
  std::size_t number = 0;
  while (std::getline(streams.in, line)) {
    ++number;
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    auto parsed = json::parse_tree(line);
    if (!parsed || !parsed->is_object() || !parsed->contains("cmd") || !(*parsed)["cmd"].is_string()) {
      err << "Line " << number << " is not a {\"cmd\": NAME, \"args\": {...}} object.\n";
      return 1;
    }
    nlohmann::json arguments = parsed->contains("args") ? (*parsed)["args"] : nlohmann::json::object();
    if (!run({(*parsed)["cmd"].get<std::string>(), std::move(arguments)})) return 1;
  }
  wait_for_tasks();
  return 0;
}

}  // namespace vorn::app
