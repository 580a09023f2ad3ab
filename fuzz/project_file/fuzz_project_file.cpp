// Any bytes as a project body: decoding ends in entries or the decoder's error, and entries that
// decode write out to a body that decodes to the same entries.
#include <cstdlib>
#include <tarvo/fs_buffer.hpp>
#include <tarvo/mega/body.hpp>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tarvo::fs::MemoryReader in(std::as_bytes(std::span(data, size)));
  auto decoded = tarvo::decode_entries(in);
  if (!decoded) {
    if (decoded.error().description().empty()) std::abort();
    return 0;
  }
  tarvo::fs::MemoryWriter out;
  if (!tarvo::encode_entries(*decoded, out)) std::abort();
  tarvo::fs::MemoryReader again(out.bytes());
  auto redecoded = tarvo::decode_entries(again);
  if (!redecoded || *redecoded != *decoded || again.remaining() != 0) std::abort();
  // The shortest forms never take more room than the forms they were read from.
  if (out.bytes().size() > size - in.remaining()) std::abort();
  return 0;
}
