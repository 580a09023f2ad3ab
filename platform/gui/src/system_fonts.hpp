#pragma once
// The fonts of the system that stand in for the characters the built-in face lacks (CJK above
// all). Each system gives one implementation: on Linux the CJK fonts of Debian's packages
// (system_fonts_linux.cpp), on Windows the fonts installed on the system
// (system_fonts_windows.cpp), so the program itself carries none.

#include <imgui.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tarvo::gui::detail {

struct SystemFont {
  std::string name;  // what the system calls it, for diagnostics
  std::shared_ptr<const std::vector<std::uint8_t>> data;
  int index = 0;  // the face within a font collection
};

class SystemFonts {
 public:
  SystemFonts();
  ~SystemFonts();
  SystemFonts(const SystemFonts&) = delete;
  SystemFonts& operator=(const SystemFonts&) = delete;

  // A font, not handed out before, with a glyph for at least one of the characters; nothing when
  // the system has none.
  std::optional<SystemFont> font_for(std::span<const ImWchar> characters);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tarvo::gui::detail
