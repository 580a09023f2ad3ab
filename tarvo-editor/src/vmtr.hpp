// The game side of the editor's first step: the check of the chosen executable, and the mega
// texture catalogue read from the game's "vmtr" text files.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tarvo/utf8.hpp>
#include <vector>

namespace tarvo {

// One mega texture of the game's catalogue, from one catalogue line.
struct VmtrEntry {
  std::string name;  // also the key of the mega texture's records in a project
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const VmtrEntry&, const VmtrEntry&) = default;
};

inline constexpr std::string_view GAME_EXECUTABLE_NAME = "DOOMx64vk.exe";

// The path exists (links followed) and its last component is exactly GAME_EXECUTABLE_NAME.
bool is_game_executable(const std::filesystem::path& path);
// The folder "virtualtextures" beside the executable.
std::filesystem::path catalogue_folder(const std::filesystem::path& executable);

// Reads catalogue text handed over in pieces of any size; a line may span pieces. Memory grows
// only with the entries kept: a line is parsed as it streams past, never held whole.
class VmtrReader {
 public:
  explicit VmtrReader(std::vector<VmtrEntry>& out) : out_(out) {}

  // False once the text is not valid UTF-8; the reader then takes nothing more.
  bool feed(std::string_view piece);
  // Ends the last line. False when the text is not valid UTF-8.
  bool finish();

 private:
  void code_point(char32_t c);
  void begin_token();
  void end_token();
  void end_line();
  void append_to_name(char32_t c);

  std::vector<VmtrEntry>& out_;
  Utf8Decoder decoder_;
  bool failed_ = false;

  // The line being read.
  std::size_t tokens_ = 0;  // tokens begun so far
  bool in_token_ = false;
  bool numbers_valid_ = true;
  std::uint32_t numbers_[4] = {};
  // The number token being read.
  std::uint64_t value_ = 0;
  std::size_t digits_ = 0;
  std::size_t token_chars_ = 0;
  bool number_ok_ = true;
  // The name: token 7, then, unless token 7 closes with a quote, the tokens after it.
  std::string name_;
  bool name_closed_ = false;
  char32_t last_ = 0;
};

// The whole text at once: the entries of its lines, or nothing when it is not valid UTF-8.
std::optional<std::vector<VmtrEntry>> read_vmtr_text(std::string_view text);

enum class VmtrLoadError {
  invalid_exe,           // the path is missing or does not name the game's executable
  catalogue_unreadable,  // the folder, a listing entry or a "vmtr" file failed, or bad UTF-8
};

std::string_view error_title(VmtrLoadError error) noexcept;
std::string_view error_text(VmtrLoadError error) noexcept;

// Checks the executable, then reads every "vmtr" file of the catalogue folder in listing order.
// All or nothing: any failure delivers no entries.
std::expected<std::vector<VmtrEntry>, VmtrLoadError> load_vmtrs(const std::filesystem::path& executable);

}  // namespace tarvo
