/*
 * Byte streams over memory: the reader consumes its span from the front, and the writer appends
 * everything to one growing vector.
 */
#include <algorithm>
#include <cstring>
#include <tarvo/fs_buffer.hpp>

namespace tarvo::fs {

Result<std::size_t> MemoryReader::read(std::span<std::byte> out) {
  std::size_t n = std::min(out.size(), data_.size());
  if (n != 0) std::memcpy(out.data(), data_.data(), n);
  // Dropping the copied bytes makes a used-up reader return 0.
  data_ = data_.subspan(n);
  return n;
}

Result<std::size_t> MemoryWriter::write(std::span<const std::byte> data) {
  bytes_.insert(bytes_.end(), data.begin(), data.end());
  return data.size();
}

}  // namespace tarvo::fs
