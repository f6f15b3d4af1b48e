// The program's entry: the window, the loopback serve mode, or `invoke` for scripts and tests, all through the
// one dispatcher.

#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands/register.hpp"
#include "app/context.hpp"
#include "app/shell/invoke_cli.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && (args[0] == "--version" || args[0] == "-V")) {
    std::printf("vorn-audio %s\n", VORN_VERSION);
    return 0;
  }
  vorn::app::AppContext app;
  vorn::app::Dispatcher dispatcher;
  vorn::app::register_commands(dispatcher);
  if (!args.empty() && args[0] == "invoke") {
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    return vorn::app::run_invoke(app, dispatcher, rest, std::cin, std::cout, std::cerr);
  }
  std::fprintf(stderr, "usage: vorn-audio invoke NAME JSON [NAME JSON]...\n");
  return 2;
}
