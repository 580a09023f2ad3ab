#include <algorithm>
#include <cstring>
#include <tarvo/fs_buffer.hpp>

namespace tarvo::fs {

BufferedReader::BufferedReader(Reader& source, std::size_t capacity)
    : source_(source), buffer_(std::max<std::size_t>(capacity, 1)) {}

Result<std::size_t> BufferedReader::read(std::span<std::byte> out) {
  if (out.empty()) return 0;
  if (begin_ == end_) {
    // A request as large as the buffer gains nothing from a copy through it.
    if (out.size() >= buffer_.size()) return source_.read(out);
    auto got = source_.read(buffer_);
    if (!got) return std::unexpected(got.error());
    begin_ = 0;
    end_ = *got;
  }
  std::size_t n = std::min(out.size(), end_ - begin_);
  std::memcpy(out.data(), buffer_.data() + begin_, n);
  begin_ += n;
  return n;
}

}  // namespace tarvo::fs
