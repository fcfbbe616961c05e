/*
 * Copies the arguments byte for byte, with no conversion, starting after the program's name at
 * index 0.
 */
#include "platform/command_line.hpp"

namespace lockmere::platform {

std::vector<std::string> utf8_arguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int index = 1; index < argc; ++index) arguments.emplace_back(argv[index]);
  return arguments;
}

}  // namespace lockmere::platform
