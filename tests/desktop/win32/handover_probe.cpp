// A stand-in for lockmere.exe's start, for the hand-over tests: it uses the same single
// instance code as the program, in one of two parts.
//   handover_probe first IDENTIFIER READY_FILE RECORD_FILE
//     claims the instance, creates READY_FILE, waits (up to a minute) for one hand-over and
//     writes its paths to RECORD_FILE, one per line (UTF-8), then ends with status 0.
//   handover_probe start IDENTIFIER [FILE...]
//     starts as lockmere.exe does: hands the files (made full paths here) to the first
//     instance and ends with 0, or ends with 3 when it became the first instance itself.
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

#include "desktop/win32/launch_arguments.hpp"
#include "desktop/win32/single_instance.hpp"
#include "platform/wide_text.hpp"

namespace {

using namespace lockmere::desktop::win32;
using lockmere::platform::to_utf8;

constexpr int kUsage = 64;
constexpr int kFailed = 2;
constexpr int kBecameFirst = 3;
constexpr DWORD kWaitMs = 60000;

int run_first(const std::string& identifier, const std::wstring& ready_file,
              const std::wstring& record_file) {
  auto start = claim_or_hand_over(identifier, {});
  if (!start) {
    std::fprintf(stderr, "%s\n", start.error().c_str());
    return kFailed;
  }
  auto* first = std::get_if<std::unique_ptr<FirstInstance>>(&*start);
  if (first == nullptr) {
    std::fprintf(stderr, "another instance was already running\n");
    return kFailed;
  }
  bool received = false;
  (*first)->deliver_to([&](std::vector<std::string> paths) {
    std::ofstream record(std::filesystem::path(record_file), std::ios::binary);
    for (const std::string& path : paths) record << path << '\n';
    received = true;
  });
  std::ofstream(std::filesystem::path(ready_file)).put('\n');

  const DWORD started = GetTickCount();
  MSG message;
  while (!received && GetTickCount() - started < kWaitMs) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  }
  return received ? 0 : kFailed;
}

int run_start(const std::string& identifier, const std::vector<std::wstring>& files) {
  auto paths = paths_from_arguments(files);
  if (!paths) {
    std::fprintf(stderr, "%s\n", paths.error().c_str());
    return kFailed;
  }
  auto start = claim_or_hand_over(identifier, *paths);
  if (!start) {
    std::fprintf(stderr, "%s\n", start.error().c_str());
    return kFailed;
  }
  return std::holds_alternative<HandedOver>(*start) ? 0 : kBecameFirst;
}

}  // namespace

int main() {
  const std::vector<std::wstring> arguments = command_line_arguments();
  if (arguments.size() == 4 && arguments[0] == L"first")
    return run_first(to_utf8(arguments[1]), arguments[2], arguments[3]);
  if (arguments.size() >= 2 && arguments[0] == L"start")
    return run_start(to_utf8(arguments[1]),
                     std::vector<std::wstring>(arguments.begin() + 2, arguments.end()));
  std::fprintf(stderr, "usage: handover_probe first ID READY RECORD | start ID [FILE...]\n");
  return kUsage;
}
