// On Windows the stand-in glyphs come from the fonts installed on the system, found through GDI:
// the faces Windows ships for Chinese, Japanese and Korean first, then any other face that has
// the glyphs. The program file itself carries no such font.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <cwchar>

#include "system_fonts.hpp"
#include "tarvo/utf8.hpp"

namespace tarvo::gui::detail {

namespace {

constexpr const wchar_t* preferred_faces[] = {L"Microsoft YaHei UI",    L"Yu Gothic UI", L"Malgun Gothic",
                                              L"Microsoft JhengHei UI", L"Meiryo UI",    L"MS UI Gothic"};

// The whole collection file, as GetFontData names it, rather than one face's part of it.
constexpr DWORD collection_tag = 0x66637474;  // "ttcf"

std::uint32_t big_endian(const std::uint8_t* p, int bytes) {
  std::uint32_t value = 0;
  for (int i = 0; i < bytes; ++i) value = value << 8 | p[i];
  return value;
}

std::vector<std::uint8_t> font_data(HDC dc, DWORD table, DWORD offset, DWORD size) {
  std::vector<std::uint8_t> data(size);
  if (size == 0 || GetFontData(dc, table, offset, data.data(), size) != size) return {};
  return data;
}

std::vector<std::uint8_t> whole_font_data(HDC dc, DWORD table) {
  const DWORD size = GetFontData(dc, table, 0, nullptr, 0);
  return size == GDI_ERROR ? std::vector<std::uint8_t>() : font_data(dc, table, 0, size);
}

// The selected face's index within its collection: the face whose table directory the
// collection's header points at.
int face_index(HDC dc, const std::vector<std::uint8_t>& collection) {
  const auto header = font_data(dc, 0, 0, 12);
  if (header.empty() || collection.size() < 12) return 0;
  const auto directory = font_data(dc, 0, 0, 12 + 16 * big_endian(header.data() + 4, 2));
  const std::uint32_t faces = big_endian(collection.data() + 8, 4);
  for (std::uint32_t i = 0; i < faces && 16 + 4 * i <= collection.size(); ++i) {
    const std::uint32_t at = big_endian(collection.data() + 12 + 4 * i, 4);
    if (!directory.empty() && at <= collection.size() && collection.size() - at >= directory.size() &&
        std::memcmp(collection.data() + at, directory.data(), directory.size()) == 0)
      return static_cast<int>(i);
  }
  return 0;
}

struct Face {
  std::wstring name;
  std::vector<WCRANGE> ranges;
  bool ranges_read = false;
  bool handed_out = false;
};

int CALLBACK note_face(const LOGFONTW* font, const TEXTMETRICW*, DWORD type, LPARAM faces_param) {
  auto& faces = *reinterpret_cast<std::vector<Face>*>(faces_param);
  // Outline fonts only; a name with "@" is the vertical variant of a face.
  if (!(type & TRUETYPE_FONTTYPE) || font->lfFaceName[0] == L'@') return 1;
  const std::wstring name = font->lfFaceName;
  if (std::none_of(faces.begin(), faces.end(), [&](const Face& f) { return f.name == name; }))
    faces.push_back(Face{name});
  return 1;
}

std::vector<Face> installed_faces(HDC dc) {
  std::vector<Face> faces;
  LOGFONTW any{};
  any.lfCharSet = DEFAULT_CHARSET;
  EnumFontFamiliesExW(dc, &any, note_face, reinterpret_cast<LPARAM>(&faces), 0);
  auto rank = [](const Face& face) {
    auto hit = std::find_if(std::begin(preferred_faces), std::end(preferred_faces),
                            [&](const wchar_t* name) { return face.name == name; });
    return hit - std::begin(preferred_faces);
  };
  std::stable_sort(faces.begin(), faces.end(), [&](const Face& a, const Face& b) { return rank(a) < rank(b); });
  return faces;
}

// The face, selected into the device context for as long as it lives.
class Selected {
 public:
  Selected(HDC dc, const std::wstring& name) : dc_(dc) {
    LOGFONTW wanted{};
    wanted.lfHeight = -16;
    wanted.lfCharSet = DEFAULT_CHARSET;
    wcsncpy(wanted.lfFaceName, name.c_str(), LF_FACESIZE - 1);
    font_ = CreateFontIndirectW(&wanted);
    if (font_) previous_ = SelectObject(dc_, font_);
  }
  ~Selected() {
    if (!font_) return;
    SelectObject(dc_, previous_);
    DeleteObject(font_);
  }
  Selected(const Selected&) = delete;
  Selected& operator=(const Selected&) = delete;
  explicit operator bool() const { return font_ != nullptr; }

 private:
  HDC dc_;
  HFONT font_ = nullptr;
  HGDIOBJ previous_ = nullptr;
};

std::vector<WCRANGE> unicode_ranges(HDC dc) {
  const DWORD size = GetFontUnicodeRanges(dc, nullptr);
  if (size < sizeof(GLYPHSET)) return {};
  std::vector<std::uint8_t> buffer(size);
  auto* set = reinterpret_cast<GLYPHSET*>(buffer.data());
  if (GetFontUnicodeRanges(dc, set) != size) return {};
  return {set->ranges, set->ranges + set->cRanges};
}

bool covers_any(const std::vector<WCRANGE>& ranges, std::span<const ImWchar> characters) {
  return std::any_of(characters.begin(), characters.end(), [&](ImWchar c) {
    return std::any_of(ranges.begin(), ranges.end(),
                       [&](const WCRANGE& r) { return c >= r.wcLow && c - r.wcLow < r.cGlyphs; });
  });
}

}  // namespace

struct SystemFonts::Impl {
  HDC dc = CreateCompatibleDC(nullptr);
  std::optional<std::vector<Face>> faces;  // read the first time a character is looked for
  ~Impl() {
    if (dc) DeleteDC(dc);
  }
};

SystemFonts::SystemFonts() : impl_(std::make_unique<Impl>()) {}
SystemFonts::~SystemFonts() = default;

std::optional<SystemFont> SystemFonts::font_for(std::span<const ImWchar> characters) {
  HDC dc = impl_->dc;
  if (!dc) return std::nullopt;
  if (!impl_->faces) impl_->faces = installed_faces(dc);
  for (Face& face : *impl_->faces) {
    if (face.handed_out) continue;
    Selected selected(dc, face.name);
    if (!selected) continue;
    if (!face.ranges_read) {
      face.ranges = unicode_ranges(dc);
      face.ranges_read = true;
    }
    if (!covers_any(face.ranges, characters)) continue;
    auto data = whole_font_data(dc, collection_tag);
    const int index = data.empty() ? 0 : face_index(dc, data);
    if (data.empty()) data = whole_font_data(dc, 0);
    if (data.empty()) continue;
    face.handed_out = true;
    const std::u16string name(face.name.begin(), face.name.end());
    return SystemFont{replace_invalid_utf16(name), std::make_shared<const std::vector<std::uint8_t>>(std::move(data)),
                      index};
  }
  return std::nullopt;
}

}  // namespace tarvo::gui::detail
