// The ceiling for payload encryption: one thread reads a (cached) file in 64 KiB chunks
// and seals each chunk in place with ChaCha20-Poly1305, a fresh nonce per chunk, writing
// nothing. Prints the seconds the loop took.
//
//   chacha_ceiling FILE

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: chacha_ceiling FILE\n");
    return 2;
  }
  int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    std::perror(argv[1]);
    return 1;
  }
  constexpr std::size_t kChunk = 64 * 1024;
  std::vector<unsigned char> chunk(kChunk + 16);
  unsigned char key[32] = {1};
  unsigned char nonce[12] = {};
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(context, EVP_chacha20_poly1305(), nullptr, key, nullptr);

  auto start = std::chrono::steady_clock::now();
  std::uint64_t counter = 0;
  std::uint64_t total = 0;
  for (;;) {
    ssize_t got = ::read(fd, chunk.data(), kChunk);
    if (got < 0) {
      std::perror("read");
      return 1;
    }
    if (got == 0) break;
    for (int i = 0; i < 8; ++i) nonce[3 + i] = static_cast<unsigned char>(counter >> (8 * (7 - i)));
    ++counter;
    int written = 0;
    EVP_EncryptInit_ex(context, nullptr, nullptr, nullptr, nonce);
    EVP_EncryptUpdate(context, chunk.data(), &written, chunk.data(), static_cast<int>(got));
    EVP_EncryptFinal_ex(context, chunk.data() + written, &written);
    EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_AEAD_GET_TAG, 16, chunk.data() + got);
    total += static_cast<std::uint64_t>(got);
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EVP_CIPHER_CTX_free(context);
  ::close(fd);
  std::printf("%.6f %llu\n", seconds, static_cast<unsigned long long>(total));
  return 0;
}
