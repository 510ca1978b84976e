// Bytes as lower-case hexadecimal, for tests that hold code to published byte strings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

inline std::string HexText(const std::uint8_t* data, std::size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (std::size_t i = 0; i < size; ++i) {
    hex += digits[data[i] >> 4];
    hex += digits[data[i] & 15];
  }
  return hex;
}

template <typename T>
std::string HexText(const T& bytes) {
  return HexText(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}
