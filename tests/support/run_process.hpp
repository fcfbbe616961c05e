#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace lockmere::test {

struct ProcessResult {
  int exit_code = -1;  // the exit status, or 128 + signal number
  std::string out;
  std::string err;
};

// Runs a program with the given standard input and waits for it. `env` entries replace or
// add variables of this process's environment; an empty value removes the variable.
ProcessResult run_process(const std::vector<std::string>& argv, const std::string& input = {},
                          const std::map<std::string, std::string>& env = {});

// Where lockmere-cmd, run by run_lockmere_cmd with this `home`, keeps the folders of its
// programs' data (its own folder inside is named by its identifier): XDG_DATA_HOME on
// POSIX, %APPDATA% on Windows.
inline std::filesystem::path data_folders_in(const std::filesystem::path& home) {
#ifdef _WIN32
  return home / "AppData" / "Roaming";
#else
  return home / ".local" / "share";
#endif
}

// Runs `lockmere-cmd NAME` with the JSON arguments on standard input, with HOME and
// XDG_DATA_HOME pointing into `home` so no test touches the developer's own files.
ProcessResult run_lockmere_cmd(const std::string& command, const std::string& json_args,
                               const std::filesystem::path& home,
                               std::map<std::string, std::string> env = {});

}  // namespace lockmere::test
