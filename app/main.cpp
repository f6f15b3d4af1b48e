#include <cstdio>
#include <string_view>

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--version" || arg == "-V") {
      std::printf("vorn-audio %s\n", VORN_VERSION);
      return 0;
    }
  }
  std::printf("Vorn Audio %s\n", VORN_VERSION);
  std::printf("The window and the commands are not built yet; this build offers the audio file library only.\n");
  return 0;
}
