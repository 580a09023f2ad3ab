// Any bytes as catalogue text: the result is the same whether the text arrives whole or in pieces,
// and every entry's name is valid UTF-8 without a double quote.
#include <cstdlib>

#include "vmtr.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the size of the pieces the rest arrives in.
  const std::size_t piece = 1 + data[0] % 16;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  const auto whole = tarvo::read_vmtr_text(text);
  std::vector<tarvo::VmtrEntry> pieces;
  tarvo::VmtrReader reader(pieces);
  bool ok = true;
  for (std::size_t at = 0; at < text.size() && ok; at += piece) ok = reader.feed(text.substr(at, piece));
  ok = ok && reader.finish();

  if (ok != whole.has_value()) std::abort();
  if (!ok) return 0;
  if (pieces != *whole) std::abort();
  for (const auto& entry : pieces) {
    if (!tarvo::is_valid_utf8(entry.name) || entry.name.find('"') != std::string::npos) std::abort();
  }
  return 0;
}
