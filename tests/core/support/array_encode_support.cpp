/*
 * Supplies the array encoder tests with generated inputs, a guarded encode call and a decode
 * check. make_array fills a buffer in one ArrayShape pattern from the caller's generator, so a
 * seed fixes the whole input. encode_array runs the encoder inside a room padded with fill bytes
 * and reports changes outside it, or inside it when encoding fails. decodes_to passes the result
 * to slz_decode_array and requires it to consume the whole encoding and reproduce the source.
 */
#include "array_encode_support.hpp"

#include <algorithm>
#include <cstring>

#include "common/pith_runtime.h"
#include "compress/slz_cost_model.h"
#include "decompress/slz_arrays.h"

namespace tarvo::test {

const char* shape_name(ArrayShape shape) {
  switch (shape) {
    case ArrayShape::random:
      return "random";
    case ArrayShape::skewed:
      return "skewed";
    case ArrayShape::runs:
      return "runs";
    case ArrayShape::period:
      return "period";
    case ArrayShape::sparse:
      return "sparse";
    case ArrayShape::two_regimes:
      return "two_regimes";
    case ArrayShape::blocks16:
      return "blocks16";
    case ArrayShape::all_equal:
      return "all_equal";
  }
  return "?";
}

namespace {

uint8_t skewed_byte(std::mt19937& rng, int spread) {
  // The geometric draw succeeds with chance 1/spread, so small values dominate with a mean near
  // spread - 1, and spread 1 gives only zeros. Draws past 255 are clamped.
  std::geometric_distribution<int> g(1.0 / spread);
  return static_cast<uint8_t>(std::min(g(rng), 255));
}

}  // namespace

bytes make_array(ArrayShape shape, size_t len, std::mt19937& rng) {
  bytes a(len);
  std::uniform_int_distribution<int> byte(0, 255);
  switch (shape) {
    case ArrayShape::random:
      for (auto& b : a) b = static_cast<uint8_t>(byte(rng));
      break;
    case ArrayShape::skewed: {
      const int spread = 1 + static_cast<int>(rng() % 40);
      for (auto& b : a) b = skewed_byte(rng, spread);
      break;
    }
    case ArrayShape::runs: {
      const int alphabet = 1 + static_cast<int>(rng() % 16);
      const int max_run = 2 + static_cast<int>(rng() % 300);
      for (size_t i = 0; i < len;) {
        // Values are multiples of 17 below alphabet * 17, so an alphabet of 16 spans 0 to 255
        // evenly.
        const uint8_t v = static_cast<uint8_t>(rng() % alphabet * 17);
        const size_t run = 1 + rng() % max_run;
        for (size_t j = 0; j < run && i < len; ++j) a[i++] = v;
      }
      break;
    }
    case ArrayShape::period: {
      const size_t k = 1 + rng() % 24;
      bytes pattern(k);
      for (auto& b : pattern) b = static_cast<uint8_t>(byte(rng));
      // About one byte in 97 breaks the pattern with a random value.
      for (size_t i = 0; i < len; ++i) a[i] = rng() % 97 == 0 ? static_cast<uint8_t>(byte(rng)) : pattern[i % k];
      break;
    }
    case ArrayShape::sparse:
      for (auto& b : a) b = rng() % 23 == 0 ? static_cast<uint8_t>(byte(rng)) : 0;
      break;
    case ArrayShape::two_regimes: {
      const size_t parts = 2 + rng() % 3;
      for (size_t p = 0; p < parts; ++p) {
        // base plus the skewed offset wraps modulo 256 in the cast, so a high base folds its tail
        // back to low values.
        const int base = byte(rng);
        const int spread = 1 + static_cast<int>(rng() % 30);
        for (size_t i = len * p / parts; i < len * (p + 1) / parts; ++i)
          a[i] = static_cast<uint8_t>(base + skewed_byte(rng, spread));
      }
      break;
    }
    case ArrayShape::blocks16: {
      uint8_t alpha[8];
      for (auto& b : alpha) b = static_cast<uint8_t>(byte(rng));
      // Bytes 0 to 7 of every 16 repeat the same eight values. Bytes 8 to 15 are skewed noise, and
      // byte 8 is flipped by 0x55 so it clusters near 0x55 instead of zero.
      for (size_t i = 0; i < len; ++i)
        a[i] = i % 16 < 8 ? alpha[i % 8] : static_cast<uint8_t>(skewed_byte(rng, 20) ^ (i % 16 == 8 ? 0x55 : 0));
      break;
    }
    case ArrayShape::all_equal:
      std::fill(a.begin(), a.end(), static_cast<uint8_t>(byte(rng)));
      break;
  }
  return a;
}

float level4_lambda() { return slz_lambda_from_tradeoff(256); }

EncodeResult encode_array(const bytes& src, uint32_t flags, float bar, int64_t room, bool compact,
                          ptArenaAllocator* arena, float lambda, int level) {
  Pith_Core_InitOnce();  // as the compress entry point does
  constexpr size_t kGuard = 64;
  constexpr uint8_t kFill = 0xA5;
  // A negative room selects the default: the source length plus 64.
  if (room < 0) room = static_cast<int64_t>(src.size()) + 64;
  // kGuard fill bytes on each side of the room show any write outside it.
  bytes buffer(static_cast<size_t>(room) + 2 * kGuard, kFill);
  uint8_t* const out = buffer.data() + kGuard;
  EncodeResult r;
  // r.cost starts at the bar and is passed by pointer, so afterwards it holds whatever value the
  // encoder leaves there.
  r.cost = bar;
  auto fn = compact ? slz_encode_array_compact : slz_encode_array;
  r.size =
      fn(out, out + room, src.data(), static_cast<int64_t>(src.size()), flags, lambda < 0 ? level4_lambda() : lambda,
         slz_get_decode_cost_model(), &r.cost, kSlzNoTimeLimit, arena, level, nullptr);
  for (size_t i = 0; i < kGuard; ++i)
    if (buffer[i] != kFill || buffer[kGuard + static_cast<size_t>(room) + i] != kFill) r.wrote_outside = true;
  if (r.size >= 0) {
    r.out.assign(out, out + r.size);
  } else {
    // On failure the whole room must still hold the fill value.
    for (int64_t i = 0; i < room; ++i)
      if (out[i] != kFill) r.wrote_on_failure = true;
  }
  return r;
}

bytes with_coded_header(int type, const bytes& payload, size_t raw_len) {
  // 40 bits, big-endian: type from bit 36, raw_len - 1 in bits 18 to 35 and the payload size in
  // bits 0 to 17. Type 2, raw_len 100 and a 40-byte payload give v = 0x20018C0028, which is stored
  // as 20 01 8C 00 28.
  const uint64_t v = (uint64_t(type) << 36) | (uint64_t(raw_len - 1) << 18) | payload.size();
  bytes a;
  for (int i = 4; i >= 0; --i) a.push_back(static_cast<uint8_t>(v >> (8 * i)));
  a.insert(a.end(), payload.begin(), payload.end());
  return a;
}

bool decodes_to(const bytes& encoded, const bytes& expected, std::string* why) {
  // Exact-size input, so that a read past the array shows up under the sanitizers.
  const bytes in = encoded;
  bytes out(expected.size() + 1);
  static bytes scratch(0x80000);  // allocated once: sanitized builds pay dearly for large blocks
  uint8_t* to = out.data();
  intptr_t to_len = -1;
  const intptr_t used =
      slz_decode_array(&to, in.data(), in.data() + in.size(), &to_len, static_cast<intptr_t>(expected.size()), true,
                       scratch.data(), scratch.data() + scratch.size());
  auto fail = [why](std::string reason) {
    *why = std::move(reason);
    return false;
  };
  if (used < 0) return fail("refused by the decoder");
  if (used != static_cast<intptr_t>(in.size()))
    return fail("decoder used " + std::to_string(used) + " of " + std::to_string(in.size()) + " bytes");
  if (to_len != static_cast<intptr_t>(expected.size())) return fail("decoded length differs");
  // An empty expected array matches without memcmp, so the output pointer is never read.
  if (expected.empty()) return true;
  if (std::memcmp(to, expected.data(), expected.size()) != 0) return fail("decoded bytes differ");
  return true;
}

}  // namespace tarvo::test
