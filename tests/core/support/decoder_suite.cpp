/*
 * Runs the public decompress entry point with its log captured, and builds the expected failure
 * text and recognisable byte runs that decoder tests compare against and build tiles from.
 */
#include "decoder_suite.hpp"

#include "log_capture.hpp"
#include "pithlz.h"

namespace tarvo::test {

std::string failed(int64_t raw_len) {
  // The text reports a result of 0 against the expected raw length.
  return "PITH ERROR : LZ corruption : PithLZ_Decompress failed (0 != " + std::to_string(raw_len) + ")\n";
}

Decoded decompress(const Bytes& stream, int64_t raw_len, uint8_t fill) {
  LogCapture log;
  Bytes input = stream;
  // Bytes the decoder never writes keep the fill value, so a short write shows in out.
  Decoded d{0, Bytes(static_cast<size_t>(raw_len), fill), {}};
  d.result = PithLZ_Decompress(input.data(), static_cast<int64_t>(input.size()), d.out.data(), raw_len, 0, 0, 0,
                               nullptr, 0, nullptr, nullptr, nullptr, 0, PithLZ_Decode_ThreadPhaseAll);
  d.texts = log.texts();
  return d;
}

Bytes letters(size_t n, uint8_t first) {
  Bytes b(n);
  // The letters repeat every 26 bytes: 28 bytes from 'a' give a to z, then "ab".
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(first + i % 26);
  return b;
}

Bytes abc_repeat(size_t n) {
  Bytes b;
  for (size_t i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>('A' + i % 8));
  return b;
}

}  // namespace tarvo::test
