#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace lockmere::test {

// The HTTPS servers of manifest_server.py, running for the life of this object. The
// script stops when its standard input closes, so it never outlives the test by much even
// if the test process dies; it also stops by itself after two minutes.
class ManifestServer {
 public:
  ManifestServer();
  ManifestServer(const ManifestServer&) = delete;
  ManifestServer& operator=(const ManifestServer&) = delete;
  ~ManifestServer();

  // "https://127.0.0.1:{port}{path}" on the server with the trusted certificate.
  std::string url(const std::string& path) const;
  // The same on the server whose certificate no trusted authority signed.
  std::string untrusted_url(const std::string& path) const;
  const std::filesystem::path& ca_file() const { return ca_file_; }

 private:
  void stop();

  pid_t pid_ = -1;
  int input_ = -1;  // the script's standard input; closing it stops the script
  int port_ = 0;
  int untrusted_port_ = 0;
  std::filesystem::path ca_file_;
};

}  // namespace lockmere::test
