#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <memory>

#include "platform/command_line.hpp"
#include "platform/wide_text.hpp"

namespace lockmere::platform {
namespace {

struct FreeLocal {
  void operator()(LPWSTR* block) const { ::LocalFree(block); }
};

}  // namespace

std::vector<std::string> utf8_arguments(int argc, char** argv) {
  int count = 0;
  const std::unique_ptr<LPWSTR, FreeLocal> wide(CommandLineToArgvW(GetCommandLineW(), &count));
  std::vector<std::string> arguments;
  if (!wide) {
    // Without the wide command line, what main received is all there is.
    for (int index = 1; index < argc; ++index) arguments.emplace_back(argv[index]);
    return arguments;
  }
  for (int index = 1; index < count; ++index) arguments.push_back(to_utf8(wide.get()[index]));
  return arguments;
}

}  // namespace lockmere::platform
