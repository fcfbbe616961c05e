// run_process for Windows: CreateProcessW with three pipes, standard input written and the
// two outputs read on threads of their own so that no pipe fills up and stalls the child.

#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <map>
#include <stdexcept>
#include <thread>
#include <utility>

#include "platform/wide_text.hpp"
#include "support/run_process.hpp"
#include "support/windows_command_line.hpp"

namespace lockmere::test {
namespace {

using platform::to_utf8;
using platform::to_wide;

class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE handle) : handle_(handle) {}
  Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  Handle& operator=(Handle&& other) noexcept {
    reset();
    handle_ = std::exchange(other.handle_, nullptr);
    return *this;
  }
  ~Handle() { reset(); }
  HANDLE get() const { return handle_; }
  HANDLE* out() { return &handle_; }
  void reset() {
    if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_ = nullptr;
};

// A pipe whose `child` end is inherited and whose `own` end is not.
struct Pipe {
  Handle read;
  Handle write;
};

Pipe make_pipe(bool child_reads) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Pipe pipe;
  if (!CreatePipe(pipe.read.out(), pipe.write.out(), &inherit, 0))
    throw std::runtime_error("CreatePipe failed");
  HANDLE own = child_reads ? pipe.write.get() : pipe.read.get();
  SetHandleInformation(own, HANDLE_FLAG_INHERIT, 0);
  return pipe;
}

// The environment block: this process's variables with `overrides` applied (an empty value
// removes the variable), sorted as Windows expects, names compared without case.
std::wstring environment_block(const std::map<std::string, std::string>& overrides) {
  struct NoCase {
    bool operator()(const std::wstring& a, const std::wstring& b) const {
      return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                  static_cast<int>(b.size()), TRUE) == CSTR_LESS_THAN;
    }
  };
  std::map<std::wstring, std::wstring, NoCase> vars;
  wchar_t* block = GetEnvironmentStringsW();
  for (const wchar_t* entry = block; *entry != L'\0'; entry += wcslen(entry) + 1) {
    const std::wstring text(entry);
    const auto eq = text.find(L'=', 1);  // names of drive folders start with '='
    if (eq != std::wstring::npos) vars[text.substr(0, eq)] = text.substr(eq + 1);
  }
  FreeEnvironmentStringsW(block);
  for (const auto& [key, value] : overrides) {
    if (value.empty())
      vars.erase(to_wide(key));
    else
      vars[to_wide(key)] = to_wide(value);
  }
  std::wstring out;
  for (const auto& [key, value] : vars) out += key + L"=" + value + L'\0';
  out += L'\0';
  return out;
}


std::string read_all(HANDLE from) {
  std::string text;
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(from, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
  return text;
}

}  // namespace

ProcessResult run_process(const std::vector<std::string>& argv, const std::string& input,
                          const std::map<std::string, std::string>& env) {
  Pipe in = make_pipe(true);
  Pipe out = make_pipe(false);
  Pipe err = make_pipe(false);

  std::wstring command_line;
  for (const std::string& argument : argv) {
    if (!command_line.empty()) command_line += L' ';
    command_line += quoted(to_wide(argument));
  }
  std::wstring environment = environment_block(env);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in.read.get();
  startup.hStdOutput = out.write.get();
  startup.hStdError = err.write.get();
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE,
                      CREATE_UNICODE_ENVIRONMENT, environment.data(), nullptr, &startup, &started))
    throw std::runtime_error("CreateProcessW failed for " + argv.at(0));
  const Handle process(started.hProcess);
  const Handle thread(started.hThread);
  // Only the child holds these ends now, so the reads below end when it does.
  in.read.reset();
  out.write.reset();
  err.write.reset();

  ProcessResult result;
  std::thread error_reader([&] { result.err = read_all(err.read.get()); });
  std::thread writer([&] {
    std::size_t done = 0;
    while (done < input.size()) {
      DWORD put = 0;
      if (!WriteFile(in.write.get(), input.data() + done,
                     static_cast<DWORD>(std::min<std::size_t>(input.size() - done, 1 << 20)), &put,
                     nullptr))
        break;
      done += put;
    }
    in.write.reset();
  });
  result.out = read_all(out.read.get());
  writer.join();
  error_reader.join();
  WaitForSingleObject(process.get(), INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.get(), &code);
  result.exit_code = static_cast<int>(code);
  return result;
}

ProcessResult run_lockmere_cmd(const std::string& command, const std::string& json_args,
                               const std::filesystem::path& home,
                               std::map<std::string, std::string> env) {
  // The application data folder is %APPDATA%\{identifier}: kept inside `home`.
  env.try_emplace("USERPROFILE", home.string());
  env.try_emplace("APPDATA", data_folders_in(home).string());
  std::string input = json_args.empty() ? "{}" : json_args;
  return run_process({LOCKMERE_CMD, command}, input, env);
}

}  // namespace lockmere::test
