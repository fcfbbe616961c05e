#pragma once

// An application handle for log tests: its data folder is a temporary folder, it records
// the events it is asked to send, and it can be told to fail the folder lookup.

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "app/app_handle.hpp"
#include "support/temp_dir.hpp"

namespace lockmere::test {

class TestApp : public AppHandle {
 public:
  explicit TestApp(std::filesystem::path data_dir) : data_dir_(std::move(data_dir)) {}

  void emit(std::string_view event, const nlohmann::ordered_json& payload) const override {
    std::lock_guard<std::mutex> lock(emitted_mutex_);
    emitted_.emplace_back(std::string(event), payload);
  }
  Window* find_window(std::string_view) const override { return nullptr; }

  Result<std::filesystem::path> app_data_dir() const override {
    if (folder_error_) return fail(*folder_error_);
    std::error_code error;
    std::filesystem::create_directories(data_dir_, error);
    if (error) return fail(error.message());
    return data_dir_;
  }

  std::vector<std::pair<std::string, nlohmann::ordered_json>> emitted() const {
    std::lock_guard<std::mutex> lock(emitted_mutex_);
    return emitted_;
  }
  void fail_folder_lookup(std::string text) { folder_error_ = std::move(text); }
  std::filesystem::path file(const std::string& name) const { return data_dir_ / name; }

 private:
  std::filesystem::path data_dir_;
  std::optional<std::string> folder_error_;
  mutable std::mutex emitted_mutex_;
  mutable std::vector<std::pair<std::string, nlohmann::ordered_json>> emitted_;
};

// Sets (or with nullopt removes) an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    set(value);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() { set(old_); }

 private:
  void set(const std::optional<std::string>& value) const {
#ifdef _WIN32
    // An empty value removes the variable.
    _putenv_s(name_, value ? value->c_str() : "");
#else
    if (value)
      ::setenv(name_, value->c_str(), 1);
    else
      ::unsetenv(name_);
#endif
  }

  const char* name_;
  std::optional<std::string> old_;
};

// The variable that places the application's data folder.
#ifdef _WIN32
inline constexpr const char* kDataHomeVariable = "APPDATA";
#else
inline constexpr const char* kDataHomeVariable = "XDG_DATA_HOME";
#endif

// Log timestamps follow the local time zone; tests that look at them fix it to UTC.
inline void use_utc() {
#ifdef _WIN32
  _putenv_s("TZ", "UTC0");  // the C runtime wants the offset spelled out
  _tzset();
#else
  ::setenv("TZ", "UTC", 1);
  ::tzset();
#endif
}

// Replaces every log timestamp ("07-Mar-2025 14:05:09") by "<time>", so texts written
// "now" can be compared byte for byte.
inline std::string mask_timestamps(const std::string& text) {
  static const std::regex kTimestamp(
      R"(\d\d-(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)-\d{4} \d\d:\d\d:\d\d)");
  return std::regex_replace(text, kTimestamp, "<time>");
}

}  // namespace lockmere::test
