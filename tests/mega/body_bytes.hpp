// Byte strings written as hex ("01 6D FB E0 01"), so that expected file contents read like the format.
#pragma once

#include <cstddef>
#include <cstdio>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::testing {

inline std::vector<std::byte> hex_bytes(std::string_view hex) {
  std::vector<std::byte> out;
  std::istringstream in{std::string(hex)};
  std::string pair;
  while (in >> pair) out.push_back(static_cast<std::byte>(std::stoi(pair, nullptr, 16)));
  return out;
}

inline std::string to_hex(std::span<const std::byte> bytes) {
  std::string out;
  char cell[4];
  for (std::byte b : bytes) {
    std::snprintf(cell, sizeof cell, "%s%02X", out.empty() ? "" : " ", static_cast<unsigned>(b));
    out += cell;
  }
  return out;
}

inline std::string to_hex(std::string_view bytes) { return to_hex(std::as_bytes(std::span(bytes))); }

}  // namespace tarvo::testing
