// make-sample-image: writes a sample receiver image with the right signature
// and reproducible pseudo-random contents, for demonstrations and tests.
#include <cstdint>
#include <fstream>
#include <iostream>

#include "cli/command_line.hpp"

int main(int argc, char** argv) {
  qor::cli::CommandLine app{"make-sample-image",
                           "Writes a sample kernel or root file system image: the type's "
                           "signature, then reproducible pseudo-random bytes."};
  app.Version();
  std::string type;
  std::string out;
  // The image is 300 KiB unless --size says otherwise.
  std::uint32_t size = 300 * 1024;
  std::uint32_t seed = 1;
  app.Add("--type", type, "kernel or rootfs").Required().OneOf({"kernel", "rootfs"});
  app.Add("--size", size, "Size in bytes (at least 5)").ShowDefault();
  app.Add("--seed", seed, "Seed of the contents").ShowDefault();
  app.Add("FILE", out, "The file to write").Required();
  if (const auto exit = app.Parse(argc, argv)) return *exit;
  // A size below 5 would cut the signature short.
  if (size < 5) {
    std::cerr << "make-sample-image: an image holds at least its 5-byte signature\n";
    return 2;
  }
  const unsigned char kernel[5] = {0x00, 0x52, 0x50, 0x4F, 0x00};
  const unsigned char rootfs[5] = {0x28, 0xCD, 0x3D, 0x45, 0x00};
  std::ofstream file(out, std::ios::binary);
  file.write(reinterpret_cast<const char*>(type == "kernel" ? kernel : rootfs), 5);
  // The odd multiplier spreads nearby seeds apart, and the same seed and size always give the same
  // bytes.
  std::uint32_t x = seed * 2654435761u + 1;
  // Starting at 5 makes the file exactly size bytes, signature included.
  for (std::uint32_t i = 5; i < size; ++i) {
    x ^= x << 13;  // xorshift32
    x ^= x >> 17;
    x ^= x << 5;
    file.put(static_cast<char>(x & 0xFF));
  }
  // The stream is checked once, after all writes. A failed open or write leaves the stream failed,
  // and every later write on it does nothing.
  if (!file) {
    std::cerr << "make-sample-image: cannot write " << out << '\n';
    return 1;
  }
  return 0;
}
