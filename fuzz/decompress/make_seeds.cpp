// Writes the hand-built tile streams as seed files: make_seeds <corpus folder>.
#include <cstdio>
#include <string>

#include "granite_writer.hpp"

using namespace tarvo::test;

namespace {

// Writes the bytes exactly as given, with no option byte, because that fuzz target reads its whole
// input as the stream. A file that cannot be opened is skipped.
void write(const std::string& dir, const char* name, const Bytes& bytes) {
  const std::string path = dir + "/" + name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string dir = argv[1];
  // One tile, the target's 16384-byte output length, filled with a byte pattern; for example, i =
  // 300 gives (2100 + 1) mod 256 = 53.
  Bytes raw(16384);
  for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
  write(dir, "stored", stored_tile(raw));
  write(dir, "memset", memset_tile(0x5A));
  write(dir, "rle_fill", rle_fill_tile(0xAB));
  write(dir, "huffman_fill", huffman_fill_tile(0xC3));
  write(dir, "long_match_raw", long_match_tile());
  // Each of these three turns on a single option of the otherwise plain long-match tile.
  write(dir, "long_match_sub", long_match_tile({.sub = true}));
  write(dir, "long_match_flag", long_match_tile({.excess_flag = true}));
  write(dir, "long_match_mode", long_match_tile({.mode_byte = true}));
  // Distinct seeds 1 to 3, so the random tiles differ from each other.
  write(dir, "random_raw", random_lz_tile(1, 16384).stream);
  write(dir, "random_sub", random_lz_tile(2, 16384, {.sub = true}).stream);
  write(dir, "random_flag_mode", random_lz_tile(3, 16384, {.excess_flag = true, .mode_byte = true}).stream);
  return 0;
}
