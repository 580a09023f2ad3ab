/*
 * Checks the chosen executable, lists the catalogue folder beside it, and streams each ".vmtr"
 * file in 8 KiB reads through its own VmtrReader, all of them appending to one entry list. The
 * reader decodes UTF-8, splits each line into tokens at white space, parses tokens 0-3 as unsigned
 * decimals and builds the name from token 7 onward. A line gives an entry only when token 7 exists
 * and all four numbers parse. A failed read or invalid UTF-8 ends the load with no entries.
 */
#include "vmtr.hpp"

#include <array>
#include <tarvo/fs.hpp>

namespace tarvo {
namespace {

constexpr std::size_t NAME_TOKEN = 7;  // tokens 0-3 are numbers, 4-6 are ignored
constexpr std::uint64_t MAX_NUMBER = 0xFFFFFFFF;
constexpr std::size_t READ_BUFFER = 8 * 1024;
constexpr std::u8string_view CATALOGUE_FOLDER = u8"virtualtextures";
constexpr std::u8string_view CATALOGUE_EXTENSION = u8".vmtr";

// Characters with the Unicode White_Space property.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The last component, with trailing separators not counting.
std::filesystem::path without_trailing_separators(const std::filesystem::path& path) {
  using Char = std::filesystem::path::value_type;
  std::filesystem::path::string_type text = path.native();
  // The loop stops at one character, so a lone root separator stays. "bin/DOOMx64vk.exe/" becomes
  // "bin/DOOMx64vk.exe", whose filename is then the executable's name instead of empty.
  while (text.size() > 1 && (text.back() == Char('/') || text.back() == std::filesystem::path::preferred_separator))
    text.pop_back();
  return text;
}

// A name whose last dot is its first character (".vmtr") has no extension.
bool has_catalogue_extension(const std::filesystem::path& path) {
  return path.filename().extension() == CATALOGUE_EXTENSION;
}

bool read_catalogue_file(const std::filesystem::path& path, VmtrReader& reader) {
  auto file = fs::File::open_read(path);
  if (!file) return false;
  std::array<std::byte, READ_BUFFER> buffer;
  for (;;) {
    auto got = file->read(buffer);
    if (!got) return false;
    // A read of zero bytes ends the file; finish then ends the last line, which may have no
    // newline.
    if (*got == 0) return reader.finish();
    if (!reader.feed(std::string_view(reinterpret_cast<const char*>(buffer.data()), *got))) return false;
  }
}

}  // namespace

bool is_game_executable(const std::filesystem::path& path) {
  if (!fs::metadata(path)) return false;
  return without_trailing_separators(path).filename() == std::filesystem::path(GAME_EXECUTABLE_NAME);
}

std::filesystem::path catalogue_folder(const std::filesystem::path& executable) {
  return without_trailing_separators(executable).parent_path() / CATALOGUE_FOLDER;
}

bool VmtrReader::feed(std::string_view piece) {
  for (char byte : piece) {
    // Once a byte is invalid, the bytes after it are not decoded.
    if (failed_) return false;
    switch (decoder_.feed(static_cast<std::uint8_t>(byte))) {
      case Utf8Decoder::Step::need_more:
        break;
      case Utf8Decoder::Step::code_point:
        code_point(decoder_.code_point());
        break;
      case Utf8Decoder::Step::invalid:
        failed_ = true;
        break;
    }
  }
  return !failed_;
}

bool VmtrReader::finish() {
  // Text that stops inside a sequence, such as one ending in 0xC3, is invalid.
  if (decoder_.in_sequence()) failed_ = true;
  if (failed_) return false;
  end_line();
  return true;
}

void VmtrReader::code_point(char32_t c) {
  // A newline ends the line even inside a token. A carriage return is white space, so with CRLF
  // endings it only ends the token.
  if (c == '\n') {
    end_line();
    return;
  }
  if (is_white_space(c)) {
    if (in_token_) end_token();
    return;
  }
  if (!in_token_) begin_token();
  ++token_chars_;
  const std::size_t token = tokens_ - 1;
  if (token < 4) {
    if (!number_ok_) return;
    // One leading '+' is allowed: "+12" gives 12. A lone "+" has no digits, so end_token voids the
    // line, and in "1+2" the '+' is not first, so it voids the number.
    if (c == '+' && token_chars_ == 1) return;
    if (c < '0' || c > '9') {
      number_ok_ = false;
      return;
    }
    value_ = value_ * 10 + (c - '0');
    ++digits_;
    if (value_ > MAX_NUMBER) number_ok_ = false;  // stops before the value could overflow
  } else if (token == NAME_TOKEN || (token > NAME_TOKEN && !name_closed_)) {
    append_to_name(c);
  }
}

void VmtrReader::begin_token() {
  in_token_ = true;
  ++tokens_;
  token_chars_ = 0;
  value_ = 0;
  digits_ = 0;
  number_ok_ = true;
  // Token 8 joins token 7 directly; only the later ones are set apart by a blank.
  if (tokens_ - 1 > NAME_TOKEN + 1 && !name_closed_ && numbers_valid_) name_ += ' ';
}

void VmtrReader::end_token() {
  in_token_ = false;
  const std::size_t token = tokens_ - 1;
  if (token < 4) {
    if (number_ok_ && digits_ != 0) {
      numbers_[token] = static_cast<std::uint32_t>(value_);
    } else {
      numbers_valid_ = false;
    }
  } else if (token == NAME_TOKEN) {
    // last_ holds token 7's last code point: "foo" closes the name, while an open "foo lets a
    // later bar" join it.
    name_closed_ = last_ == '"';
  }
}

void VmtrReader::append_to_name(char32_t c) {
  // A line already known to be skipped keeps nothing.
  if (!numbers_valid_) return;
  if (tokens_ - 1 == NAME_TOKEN) last_ = c;
  // Quotes are left out wherever they stand, so "foo" is stored as foo.
  if (c != '"') append_utf8(name_, c);
}

void VmtrReader::end_line() {
  if (in_token_) end_token();
  // A short, blank or bad-number line adds nothing.
  if (tokens_ > NAME_TOKEN && numbers_valid_) {
    out_.push_back({std::move(name_), numbers_[0], numbers_[1], numbers_[2], numbers_[3]});
  }
  tokens_ = 0;
  in_token_ = false;
  numbers_valid_ = true;
  name_.clear();
  name_closed_ = false;
  last_ = 0;
}

std::optional<std::vector<VmtrEntry>> read_vmtr_text(std::string_view text) {
  std::vector<VmtrEntry> entries;
  VmtrReader reader(entries);
  if (!reader.feed(text) || !reader.finish()) return std::nullopt;
  return entries;
}

std::string_view error_title(VmtrLoadError error) noexcept {
  return error == VmtrLoadError::invalid_exe ? "Tarvo | Invalid Exe" : "Tarvo | Failed to load vmtrs";
}

std::string_view error_text(VmtrLoadError error) noexcept {
  return error == VmtrLoadError::invalid_exe ? "The exe you provided was invalid!"
                                             : "Could not load vmtrs from the provided path!";
}

std::expected<std::vector<VmtrEntry>, VmtrLoadError> load_vmtrs(const std::filesystem::path& executable) {
  if (!is_game_executable(executable)) return std::unexpected(VmtrLoadError::invalid_exe);
  auto listing = fs::DirectoryReader::open(catalogue_folder(executable));
  if (!listing) return std::unexpected(VmtrLoadError::catalogue_unreadable);
  std::vector<VmtrEntry> entries;
  for (;;) {
    auto next = listing->next();
    if (!next) return std::unexpected(VmtrLoadError::catalogue_unreadable);
    if (!*next) return entries;
    if (!has_catalogue_extension((*next)->path)) continue;
    // A new reader for each file keeps a line from running on into the next file.
    VmtrReader reader(entries);
    // Entries already read from earlier files are dropped with the error.
    if (!read_catalogue_file((*next)->path, reader)) return std::unexpected(VmtrLoadError::catalogue_unreadable);
  }
}

}  // namespace tarvo
