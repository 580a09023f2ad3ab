/*
 * Gives the layer's own failures their category and texts, and classifies OS failures by their
 * portable conditions. It builds the display text for any failure and supplies the loops that make
 * exact reads and whole writes out of single calls.
 */
#include <cstdio>
#include <tarvo/fs.hpp>

namespace tarvo::fs {
namespace {

class FsCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "tarvo.fs"; }
  std::string message(int value) const override {
    switch (static_cast<Errc>(value)) {
      case Errc::unexpected_eof:
        return "failed to fill whole buffer";
      case Errc::write_zero:
        return "failed to write whole buffer";
      case Errc::not_regular_file:
        return "not a regular file";
    }
    // Reached for any value outside Errc, since the switch has no default.
    return "unknown file error";
  }
};

}  // namespace

const std::error_category& fs_category() noexcept {
  // One instance for the whole program, since categories compare by address.
  static const FsCategory category;
  return category;
}

std::error_code make_error_code(Errc e) noexcept { return {static_cast<int>(e), fs_category()}; }

std::error_code os_error(int code) noexcept { return {code, os_category()}; }

// Compares by condition through the category's default_error_condition, so any OS code that maps
// to the portable one matches.
bool is_not_found(std::error_code error) noexcept { return error == std::errc::no_such_file_or_directory; }

bool is_already_exists(std::error_code error) noexcept { return error == std::errc::file_exists; }

std::string describe(std::error_code error) {
  const std::error_category& category = error.category();
  // Only OS, system and generic codes get the suffix; ENOENT on Linux reads "No such file or
  // directory (os error 2)".
  if (category != os_category() && category != std::system_category() && category != std::generic_category()) {
    return error.message();
  }
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, " (os error %d)", error.value());
  return error.message() + suffix;
}

Result<void> Reader::read_exact(std::span<std::byte> out) {
  while (!out.empty()) {
    auto got = read(out);
    if (!got) return std::unexpected(got.error());
    // A zero-byte read means the data ended before out was filled.
    if (*got == 0) return std::unexpected(make_error_code(Errc::unexpected_eof));
    out = out.subspan(*got);
  }
  return {};
}

Result<void> Writer::write_all(std::span<const std::byte> data) {
  while (!data.empty()) {
    auto put = write(data);
    if (!put) return std::unexpected(put.error());
    // Without this, a write that accepts nothing would loop forever.
    if (*put == 0) return std::unexpected(make_error_code(Errc::write_zero));
    data = data.subspan(*put);
  }
  return {};
}

}  // namespace tarvo::fs
