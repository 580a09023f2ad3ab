// The part of the runtime that every window system shares: frame scheduling, the font atlas,
// the input a test drives, and the widgets of each frame. The window, its events and its
// renderer are the window system's (window_system.hpp).
#include "tarvo/gui/detail/runtime.hpp"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string_view>

#include "default_font.hpp"
#include "draw.hpp"
#include "glyphs.hpp"
#include "system_fonts.hpp"
#include "tarvo/gui/input.hpp"
#include "window_system.hpp"

namespace tarvo::gui::detail {

namespace {

// ImGui settles hover and activation states over a few frames after each input.
constexpr int frames_after_input = 3;
// After those, frames go on only while the picture still changes (a popup placing itself, a
// field taking the focus), and no longer than this after the last input: nothing on screen moves
// by itself, so an idle window draws nothing.
constexpr int settling_frames = 30;
// Frames a driven input leaves between two requests.
constexpr int settle_frames = 3;
// How long a driven click waits for its widget to be drawn.
constexpr int give_up_frames = 600;

// A digest of everything a frame draws: two frames with the same digest show the same picture.
std::size_t picture_digest(const ImDrawData& data) {
  std::size_t digest = 0;
  auto mix = [&](const void* bytes, std::size_t size) {
    const std::size_t part = std::hash<std::string_view>{}(std::string_view(static_cast<const char*>(bytes), size));
    digest ^= part + 0x9e3779b97f4a7c15ULL + (digest << 6) + (digest >> 2);
  };
  for (int i = 0; i < data.CmdListsCount; ++i) {
    const ImDrawList& list = *data.CmdLists[i];
    mix(list.VtxBuffer.Data, static_cast<std::size_t>(list.VtxBuffer.size_in_bytes()));
    mix(list.IdxBuffer.Data, static_cast<std::size_t>(list.IdxBuffer.size_in_bytes()));
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
      mix(&cmd.ClipRect, sizeof cmd.ClipRect);
      mix(&cmd.TextureId, sizeof cmd.TextureId);
      mix(&cmd.ElemCount, sizeof cmd.ElemCount);
    }
  }
  return digest;
}

}  // namespace

struct Runtime::Impl {
  Settings settings;
  std::unique_ptr<WindowSystem> system = make_window_system();
  bool imgui_started = false;

  WindowId window_id;
  std::string title;

  Node tree;
  // The search fields of the tree's combo boxes, whose text the user types between two trees.
  std::vector<std::shared_ptr<ComboSearch>> searches;
  std::vector<float> font_sizes;
  std::map<float, ImFont*> fonts;
  GlyphNeeds glyphs;
  SystemFonts system_fonts;
  std::vector<SystemFont> stand_ins;  // merged into every size, for what the built-in face lacks
  bool fonts_stale = true;

  int frames_due = 0;
  int settling_left = 0;
  std::size_t last_picture = 0;

  // A test's driver: where it put the pointer, how far the current request has got, and what
  // the latest frame drew.
  std::optional<ImVec2> driven_pointer;
  int input_phase = 0;
  int input_waited = 0;
  int input_settle = 0;
  std::vector<WidgetInfo> drawn;

  Captures captures;

  ImFont* font_for(std::optional<float> size) {
    auto hit = fonts.find(size.value_or(settings.default_text_size));
    return hit != fonts.end() ? hit->second : ImGui::GetFont();
  }

  // Frames for an input or a new tree, and for what they set going.
  void schedule_frames() {
    frames_due = std::max(frames_due, frames_after_input);
    settling_left = settling_frames;
  }

  // Builds the atlas for the characters the texts need; those the built-in face lacks come from
  // the system's fonts, each merged in only once a text needs one of its glyphs.
  void rebuild_fonts() {
    build_atlas();
    for (;;) {
      const std::vector<ImWchar> lacking = glyphs.lacking(*fonts[settings.default_text_size]);
      if (lacking.empty()) break;
      auto found = system_fonts.font_for(lacking);
      if (!found) break;  // no font of the system has them: they show as the replacement glyph
      stand_ins.push_back(std::move(*found));
      build_atlas();
    }
    // The renderer uploads the new atlas on its next frame.
    if (system->window_open()) system->fonts_changed();
    fonts_stale = false;
  }

  void build_atlas() {
    std::vector<float> sizes = font_sizes;
    sizes.push_back(settings.default_text_size);
    ImGuiIO& io = ImGui::GetIO();
    io.Fonts->Clear();
    fonts.clear();
    const ImWchar* ranges = glyphs.ranges();
    auto ttf = default_font_ttf();
    for (float size : sizes) {
      if (fonts.contains(size)) continue;
      ImFontConfig config;
      config.FontDataOwnedByAtlas = false;
      if (!settings.antialiasing) config.OversampleH = config.OversampleV = 1, config.PixelSnapH = true;
      fonts[size] = io.Fonts->AddFontFromMemoryTTF(const_cast<std::uint8_t*>(ttf.data()), static_cast<int>(ttf.size()),
                                                   size, &config, ranges);
      for (const SystemFont& font : stand_ins) {
        ImFontConfig merged = config;
        merged.MergeMode = true;
        merged.FontNo = font.index;
        merged.OversampleH = 1;  // dense glyphs gain little from it, and a large atlas costs
        io.Fonts->AddFontFromMemoryTTF(const_cast<std::uint8_t*>(font.data->data()),
                                       static_cast<int>(font.data->size()), size, &merged, ranges);
      }
    }
    io.Fonts->Build();
    io.FontDefault = fonts[settings.default_text_size];
  }

  void drive_input(ImGuiIO& io) {
    InputQueue* queue = settings.input.get();
    if (!queue) return;
    if (driven_pointer) io.MousePos = *driven_pointer;
    auto request = queue->peek();
    if (!request) return;
    frames_due = std::max(frames_due, 2);
    // Like a user, leave the widgets a few frames to react (open, take focus) between steps.
    if (input_settle > 0) {
      --input_settle;
      return;
    }
    using Kind = InputQueue::Request::Kind;
    auto finish = [&] {
      queue->pop();
      input_phase = 0;
      input_waited = 0;
      input_settle = settle_frames;
    };
    switch (request->kind) {
      case Kind::click:
        if (input_phase == 0) {
          const WidgetInfo* target = find_drawn(request->text, request->number);
          if (!target) {
            // A label that never shows up is the test's mistake; say so and move on.
            if (++input_waited > give_up_frames) {
              std::fprintf(stderr, "input: no widget labelled \"%s\"\n", request->text.c_str());
              finish();
            }
            return;
          }
          driven_pointer = ImVec2(target->x + target->width / 2, target->y + target->height / 2);
          io.MousePos = *driven_pointer;
          input_phase = 1;
        } else if (input_phase == 1) {
          io.MouseDown[0] = true;
          input_phase = 2;
        } else {
          io.MouseDown[0] = false;
          finish();
        }
        break;
      case Kind::type:
        io.AddInputCharactersUTF8(request->text.c_str());
        finish();
        break;
      case Kind::press: {
        static constexpr ImGuiKey keys[] = {ImGuiKey_Enter,     ImGuiKey_Escape, ImGuiKey_UpArrow,
                                            ImGuiKey_DownArrow, ImGuiKey_Tab,    ImGuiKey_Backspace};
        int index = io.KeyMap[keys[request->number]];
        io.KeysDown[index] = input_phase == 0;
        if (input_phase++ == 1) finish();
        break;
      }
      case Kind::close:
        system->post_close_request();
        finish();
        break;
    }
  }

  const WidgetInfo* find_drawn(const std::string& label, int occurrence) const {
    for (const WidgetInfo& w : drawn)
      if (w.label == label && occurrence-- == 0) return &w;
    return nullptr;
  }
};

Runtime::Runtime(Settings settings) : impl_(std::make_unique<Impl>()) { impl_->settings = settings; }

Runtime::~Runtime() {
  // The window system shuts its ImGui backends down, which needs the context still there.
  impl_->system.reset();
  if (impl_->imgui_started) ImGui::DestroyContext();
}

std::expected<void, std::string> Runtime::start() {
  if (auto started = impl_->system->start(); !started) return started;
  if (impl_->settings.input) impl_->settings.input->attach(waker());

  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  impl_->imgui_started = true;
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // the program keeps no settings between runs
  io.LogFilename = nullptr;
  // A blinking caret would need frames while nothing else changes.
  io.ConfigInputTextCursorBlink = false;
  ImGui::StyleColorsLight();
  ImGuiStyle& style = ImGui::GetStyle();
  style.ItemSpacing = ImVec2(0, 0);
  style.WindowPadding = ImVec2(0, 0);
  style.WindowRounding = 0;
  style.WindowBorderSize = 0;
  style.FramePadding = ImVec2(8, 5);
  style.AntiAliasedLines = style.AntiAliasedFill = style.AntiAliasedLinesUseTex = impl_->settings.antialiasing;
  return {};
}

std::expected<void, std::string> Runtime::open_window(WindowId id, const WindowSettings& settings) {
  if (impl_->system->window_open()) return std::unexpected(std::string("a window is already open"));
  if (const auto& icon = settings.icon) {
    if (icon->width <= 0 || icon->height <= 0 ||
        icon->rgba.size() != static_cast<std::size_t>(icon->width) * static_cast<std::size_t>(icon->height) * 4)
      return std::unexpected(std::string("the window icon's pixels do not match its size"));
  }
  if (auto opened = impl_->system->open_window(settings, impl_->title); !opened) return opened;
  impl_->window_id = id;
  impl_->fonts_stale = true;
  impl_->schedule_frames();
  return {};
}

std::optional<NativeHandle> Runtime::native_handle(WindowId id) const {
  if (!impl_->system->window_open() || id != impl_->window_id) return std::nullopt;
  return impl_->system->native_handle();
}

void Runtime::set_title(const std::string& title) {
  if (title == impl_->title) return;
  impl_->title = title;
  if (impl_->system->window_open()) impl_->system->set_title(title);
}

std::vector<PolledEvent> Runtime::poll(int timeout_ms) {
  std::vector<std::pair<Event, EventStatus>> events;
  if (impl_->system->poll(timeout_ms, impl_->captures, events)) impl_->schedule_frames();
  std::vector<PolledEvent> out;
  out.reserve(events.size());
  for (auto& [event, status] : events) out.push_back(PolledEvent{std::move(event), status, impl_->window_id});
  return out;
}

std::function<void()> Runtime::waker() const { return impl_->system->waker(); }

void Runtime::set_tree(Node root) {
  std::vector<float> sizes;
  collect_text_sizes(root, sizes);
  for (float size : sizes)
    if (std::find(impl_->font_sizes.begin(), impl_->font_sizes.end(), size) == impl_->font_sizes.end()) {
      impl_->font_sizes.push_back(size);
      impl_->fonts_stale = true;
    }
  if (impl_->glyphs.add(root)) impl_->fonts_stale = true;
  impl_->searches.clear();
  collect_searches(root, impl_->searches);
  impl_->tree = std::move(root);
  impl_->schedule_frames();
}

bool Runtime::frame_due() const {
  const bool driven = impl_->settings.input && !impl_->settings.input->done();
  return impl_->system->window_open() && (impl_->frames_due > 0 || driven);
}

std::vector<int> Runtime::frame() {
  if (!frame_due()) return {};
  impl_->frames_due = std::max(impl_->frames_due - 1, 0);
  for (const auto& search : impl_->searches)
    if (impl_->glyphs.add(search->text)) impl_->fonts_stale = true;
  if (impl_->fonts_stale) impl_->rebuild_fonts();

  impl_->system->begin_frame();
  impl_->drive_input(ImGui::GetIO());
  ImGui::NewFrame();
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport->Pos);
  ImGui::SetNextWindowSize(viewport->Size);
  ImGui::Begin("##root", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollWithMouse);
  std::vector<WidgetInfo> drawn;
  Painter painter([this](std::optional<float> size) { return impl_->font_for(size); },
                  impl_->settings.input ? &drawn : nullptr);
  painter.draw(impl_->tree, ImGui::GetContentRegionAvail().x);
  ImGui::End();
  if (impl_->settings.input) {
    impl_->drawn = drawn;
    impl_->settings.input->publish(std::move(drawn));
  }

  ImGuiIO& io = ImGui::GetIO();
  bool popup = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
  impl_->captures.mouse = ImGui::IsAnyItemHovered() || ImGui::IsAnyItemActive() || popup;
  impl_->captures.keyboard = ImGui::IsAnyItemActive() || io.WantTextInput;
  impl_->captures.text = io.WantTextInput;

  ImGui::Render();
  ImDrawData* picture = ImGui::GetDrawData();
  const std::size_t digest = picture_digest(*picture);
  if (digest != impl_->last_picture && impl_->settling_left > 0) {
    --impl_->settling_left;
    impl_->frames_due = std::max(impl_->frames_due, 1);
  }
  impl_->last_picture = digest;
  impl_->system->end_frame(picture);
  return painter.take_fired();
}

}  // namespace tarvo::gui::detail
