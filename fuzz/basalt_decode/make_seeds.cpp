// Writes Basalt seed inputs for fuzz_basalt_decode: make_seeds <corpus folder>. Each is the
// option byte (output length, split phases) and a stream without its first block header.
#include <cstdio>
#include <string>

#include "basalt_writer.hpp"

using namespace tarvo::test;

namespace {

// Writes the option byte, then the stream from its third byte on, because the fuzz target puts its
// own two bytes (0x8C, 0x0C) back in front before each decode. A file that cannot be opened is
// skipped without a message.
void write(const std::string& dir, const std::string& name, uint8_t options, const Bytes& stream) {
  const std::string path = dir + "/" + name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return;
  std::fputc(options, f);
  std::fwrite(stream.data() + 2, 1, stream.size() - 2, f);
  std::fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string dir = argv[1];
  write(dir, "hand_laid", 0, basalt_seed_tile());
  write(dir, "hand_laid_split", 8, basalt_seed_tile());
  // Indexed by type, so the order here must match the type numbers 0 to 5.
  static const char* const kTypes[] = {"sub", "raw", "lamsub", "suband3", "o1", "subandf"};
  uint32_t seed = 1;
  for (uint32_t type = 0; type < 6; ++type) {
    for (bool eight : {false, true}) {
      // The seed goes up once per stream, so each of the twelve streams gets its own options: seed
      // 1 gives offset_mode 1 with both flags off, seed 4 gives offset_mode 1 with both flags on.
      BasaltOptions o{.type = type, .eight_packet_arrays = eight, .offset_mode = static_cast<int>(seed % 3)};
      o.coded_arrays = seed % 2 == 0;
      o.interval_multiarrays = seed % 4 == 0;
      const std::string name = std::string(kTypes[type]) + (eight ? "_eight" : "_single");
      write(dir, name, 0, random_basalt(seed++, 0x4000, o).stream);
    }
  }
  // 6 | 8 = 14: the low bits 6 pick the length 0x20000 + 0x4000 and bit 8 asks for the split
  // decode; below, 7 picks 0x40000 + 0x1000 in one call.
  write(dir, "two_chunks_o1", 6 | 8, random_basalt(100, 0x20000 + 0x4000, {.type = 4}).stream);
  write(dir, "two_blocks_suband3", 7, random_basalt(101, 0x40000 + 0x1000, {.type = 3, .offset_mode = 3}).stream);
  return 0;
}
