// Readers and writers layered on other byte sources: a fixed read buffer in front of a reader, and
// readers and writers over memory.
#pragma once

#include <tarvo/fs.hpp>
#include <vector>

namespace tarvo::fs {

// Reads its source in blocks of `capacity` bytes, so that many small reads cost one system call.
class BufferedReader final : public Reader {
 public:
  static constexpr std::size_t default_capacity = 8 * 1024;

  explicit BufferedReader(Reader& source, std::size_t capacity = default_capacity);
  Result<std::size_t> read(std::span<std::byte> out) override;

 private:
  Reader& source_;
  std::vector<std::byte> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

class MemoryReader final : public Reader {
 public:
  explicit MemoryReader(std::span<const std::byte> data) : data_(data) {}
  Result<std::size_t> read(std::span<std::byte> out) override;
  std::size_t remaining() const noexcept { return data_.size(); }

 private:
  std::span<const std::byte> data_;
};

class MemoryWriter final : public Writer {
 public:
  Result<std::size_t> write(std::span<const std::byte> data) override;
  const std::vector<std::byte>& bytes() const noexcept { return bytes_; }

 private:
  std::vector<std::byte> bytes_;
};

}  // namespace tarvo::fs
