#include "tarvo/gui/detail/runtime.hpp"

#include <SDL.h>
#include <SDL_syswm.h>
#include <imgui.h>
#include <imgui_impl_sdl.h>
#include <imgui_impl_sdlrenderer.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>

#include "default_font.hpp"
#include "draw.hpp"
#include "tarvo/gui/input.hpp"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace tarvo::gui::detail {

namespace {

// Latin, general punctuation and the replacement character that stands in for path bytes that
// cannot be shown.
const ImWchar glyph_ranges[] = {0x0020, 0x024F, 0x2000, 0x206F, 0xFFFD, 0xFFFD, 0};

// ImGui settles hover and activation states over a few frames after each input.
constexpr int frames_after_input = 3;
// Frames a driven input leaves between two requests.
constexpr int settle_frames = 3;
// How long a driven click waits for its widget to be drawn.
constexpr int give_up_frames = 600;

std::string sdl_error(const char* what) { return std::string(what) + ": " + SDL_GetError(); }

// The system's video and GL libraries keep a few allocations for the life of the process and
// unload before the leak check runs, so a suppression could not even name them. Only the calls in
// which they set themselves up are left out of the check, on this thread; all else stays checked.
class SystemLibrarySetUp {
 public:
#if defined(__SANITIZE_ADDRESS__)
  SystemLibrarySetUp() { __lsan_disable(); }
  ~SystemLibrarySetUp() { __lsan_enable(); }
#else
  SystemLibrarySetUp() {}
#endif
  SystemLibrarySetUp(const SystemLibrarySetUp&) = delete;
  SystemLibrarySetUp& operator=(const SystemLibrarySetUp&) = delete;
};

// A wake-up may come from any thread at any time, also while the runtime shuts down.
struct Waker {
  std::mutex mutex;
  bool alive = true;
  Uint32 event_type = 0;
};

}  // namespace

struct Runtime::Impl {
  Settings settings;
  std::shared_ptr<Waker> waker = std::make_shared<Waker>();
  bool sdl_started = false;
  bool imgui_started = false;

  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  WindowId window_id;
  std::string title;

  Node tree;
  std::vector<float> font_sizes;
  std::map<float, ImFont*> fonts;
  bool fonts_stale = true;
  int frames_due = 0;

  // A test's driver: where it put the pointer, how far the current request has got, and what
  // the latest frame drew.
  std::optional<ImVec2> driven_pointer;
  int input_phase = 0;
  int input_waited = 0;
  int input_settle = 0;
  std::vector<WidgetInfo> drawn;

  // What the last frame's widgets held on to; events are judged by it.
  bool mouse_captured = false;
  bool keyboard_captured = false;
  bool text_captured = false;

  ImFont* font_for(std::optional<float> size) {
    auto hit = fonts.find(size.value_or(settings.default_text_size));
    return hit != fonts.end() ? hit->second : ImGui::GetFont();
  }

  void rebuild_fonts() {
    std::vector<float> sizes = font_sizes;
    sizes.push_back(settings.default_text_size);
    ImGuiIO& io = ImGui::GetIO();
    io.Fonts->Clear();
    fonts.clear();
    auto ttf = default_font_ttf();
    for (float size : sizes) {
      if (fonts.contains(size)) continue;
      ImFontConfig config;
      config.FontDataOwnedByAtlas = false;
      if (!settings.antialiasing) config.OversampleH = config.OversampleV = 1, config.PixelSnapH = true;
      fonts[size] = io.Fonts->AddFontFromMemoryTTF(const_cast<std::uint8_t*>(ttf.data()), static_cast<int>(ttf.size()),
                                                   size, &config, glyph_ranges);
    }
    io.Fonts->Build();
    io.FontDefault = fonts[settings.default_text_size];
    // The renderer backend uploads the new atlas on its next frame.
    if (renderer) ImGui_ImplSDLRenderer_DestroyFontsTexture();
    fonts_stale = false;
  }

  void close_window() {
    if (!window) return;
    ImGui_ImplSDLRenderer_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    renderer = nullptr;
    window = nullptr;
  }

  void translate(const SDL_Event& e, std::vector<PolledEvent>& out) {
    auto push = [&](EventKind kind, EventStatus status, int x = 0, int y = 0, int code = 0, std::string text = {}) {
      out.push_back(PolledEvent{Event{kind, x, y, code, std::move(text)}, status, window_id});
    };
    auto mouse = mouse_captured ? EventStatus::captured : EventStatus::ignored;
    auto keys = keyboard_captured ? EventStatus::captured : EventStatus::ignored;
    switch (e.type) {
      case SDL_QUIT:
        // The platform asks the whole program to end (a signal, a session logout).
        if (window) request_close(push);
        break;
      case SDL_WINDOWEVENT:
        if (!window || e.window.windowID != SDL_GetWindowID(window)) break;
        switch (e.window.event) {
          case SDL_WINDOWEVENT_CLOSE:
            request_close(push);
            break;
          case SDL_WINDOWEVENT_SIZE_CHANGED:
            push(EventKind::window_resized, EventStatus::ignored, e.window.data1, e.window.data2);
            break;
          case SDL_WINDOWEVENT_MOVED:
            push(EventKind::window_moved, EventStatus::ignored, e.window.data1, e.window.data2);
            break;
          case SDL_WINDOWEVENT_FOCUS_GAINED:
            push(EventKind::window_focused, EventStatus::ignored);
            break;
          case SDL_WINDOWEVENT_FOCUS_LOST:
            push(EventKind::window_unfocused, EventStatus::ignored);
            break;
          case SDL_WINDOWEVENT_EXPOSED:
            push(EventKind::window_redraw_requested, EventStatus::ignored);
            break;
          default:
            break;
        }
        break;
      case SDL_KEYDOWN:
        push(EventKind::key_pressed, keys, 0, 0, e.key.keysym.sym);
        break;
      case SDL_KEYUP:
        push(EventKind::key_released, keys, 0, 0, e.key.keysym.sym);
        break;
      case SDL_TEXTINPUT:
        push(EventKind::text_input, text_captured ? EventStatus::captured : EventStatus::ignored, 0, 0, 0, e.text.text);
        break;
      case SDL_MOUSEMOTION:
        push(EventKind::mouse_moved, mouse, e.motion.x, e.motion.y);
        break;
      case SDL_MOUSEBUTTONDOWN:
        push(EventKind::mouse_pressed, mouse, e.button.x, e.button.y, e.button.button);
        break;
      case SDL_MOUSEBUTTONUP:
        push(EventKind::mouse_released, mouse, e.button.x, e.button.y, e.button.button);
        break;
      case SDL_MOUSEWHEEL:
        push(EventKind::mouse_wheel, mouse, e.wheel.x, e.wheel.y);
        break;
      case SDL_FINGERDOWN:
      case SDL_FINGERUP:
      case SDL_FINGERMOTION:
        push(EventKind::touch, mouse);
        break;
      default:
        break;
    }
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
      case Kind::close: {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = SDL_WINDOWEVENT_CLOSE;
        e.window.windowID = window ? SDL_GetWindowID(window) : 0;
        SDL_PushEvent(&e);
        finish();
        break;
      }
    }
  }

  const WidgetInfo* find_drawn(const std::string& label, int occurrence) const {
    for (const WidgetInfo& w : drawn)
      if (w.label == label && occurrence-- == 0) return &w;
    return nullptr;
  }

  // A close request closes the window; the program itself goes on until update says exit.
  template <class Push>
  void request_close(Push& push) {
    push(EventKind::window_close_requested, EventStatus::ignored);
    close_window();
    push(EventKind::window_closed, EventStatus::ignored);
  }
};

Runtime::Runtime(Settings settings) : impl_(std::make_unique<Impl>()) { impl_->settings = settings; }

Runtime::~Runtime() {
  {
    std::lock_guard lock(impl_->waker->mutex);
    impl_->waker->alive = false;
  }
  impl_->close_window();
  if (impl_->imgui_started) ImGui::DestroyContext();
  if (impl_->sdl_started) SDL_Quit();
}

std::expected<void, std::string> Runtime::start() {
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  {
    SystemLibrarySetUp system;
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return std::unexpected(sdl_error("SDL_Init"));
  }
  impl_->sdl_started = true;
  Uint32 wake = SDL_RegisterEvents(1);
  if (wake == static_cast<Uint32>(-1)) return std::unexpected(sdl_error("SDL_RegisterEvents"));
  impl_->waker->event_type = wake;
  if (impl_->settings.input) impl_->settings.input->attach(waker());

  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  impl_->imgui_started = true;
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // the program keeps no settings between runs
  io.LogFilename = nullptr;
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
  if (impl_->window) return std::unexpected(std::string("a window is already open"));
  int position = settings.position == Position::centred ? SDL_WINDOWPOS_CENTERED : SDL_WINDOWPOS_UNDEFINED;
  Uint32 flags = SDL_WINDOW_HIDDEN | (settings.resizable ? SDL_WINDOW_RESIZABLE : 0);
  SDL_Window* window =
      SDL_CreateWindow(impl_->title.c_str(), position, position, settings.size.width, settings.size.height, flags);
  if (!window) return std::unexpected(sdl_error("SDL_CreateWindow"));
  if (const auto& icon = settings.icon) {
    if (icon->width <= 0 || icon->height <= 0 ||
        icon->rgba.size() != static_cast<std::size_t>(icon->width) * static_cast<std::size_t>(icon->height) * 4) {
      SDL_DestroyWindow(window);
      return std::unexpected(std::string("the window icon's pixels do not match its size"));
    }
    SDL_Surface* surface =
        SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(icon->rgba.data()), icon->width, icon->height, 32,
                                           icon->width * 4, SDL_PIXELFORMAT_RGBA32);
    if (!surface) {
      SDL_DestroyWindow(window);
      return std::unexpected(sdl_error("SDL_CreateRGBSurfaceWithFormatFrom"));
    }
    SDL_SetWindowIcon(window, surface);
    SDL_FreeSurface(surface);
  }
  // A GPU renderer when the system has one, the software renderer otherwise.
  SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
  if (!renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  if (!renderer) {
    std::string error = sdl_error("SDL_CreateRenderer");
    SDL_DestroyWindow(window);
    return std::unexpected(error);
  }
  impl_->window = window;
  impl_->renderer = renderer;
  impl_->window_id = id;
  ImGui_ImplSDL2_InitForSDLRenderer(window);
  ImGui_ImplSDLRenderer_Init(renderer);
  impl_->fonts_stale = true;
  SDL_ShowWindow(window);
  // SDL on X11 rewrites the size hints when it maps the window, so the limits follow the mapping.
  if (settings.min_size) SDL_SetWindowMinimumSize(window, settings.min_size->width, settings.min_size->height);
  if (settings.max_size) SDL_SetWindowMaximumSize(window, settings.max_size->width, settings.max_size->height);
  impl_->frames_due = frames_after_input;
  return {};
}

std::optional<NativeHandle> Runtime::native_handle(WindowId id) const {
  if (!impl_->window || id != impl_->window_id) return std::nullopt;
  NativeHandle handle;
  handle.toolkit_window = impl_->window;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(impl_->window, &info)) {
    switch (info.subsystem) {
#if defined(SDL_VIDEO_DRIVER_X11)
      case SDL_SYSWM_X11:
        handle.system = NativeHandle::System::x11;
        handle.window = static_cast<std::uintptr_t>(info.info.x11.window);
        handle.display = info.info.x11.display;
        break;
#endif
#if defined(SDL_VIDEO_DRIVER_WAYLAND)
      case SDL_SYSWM_WAYLAND:
        handle.system = NativeHandle::System::wayland;
        break;
#endif
      default:
        break;
    }
  }
  return handle;
}

void Runtime::set_title(const std::string& title) {
  if (title == impl_->title) return;
  impl_->title = title;
  if (impl_->window) SDL_SetWindowTitle(impl_->window, title.c_str());
}

std::vector<PolledEvent> Runtime::poll(int timeout_ms) {
  std::vector<PolledEvent> out;
  SDL_Event e;
  if (!SDL_WaitEventTimeout(&e, timeout_ms)) return out;
  do {
    if (e.type == impl_->waker->event_type) continue;
    if (impl_->window) ImGui_ImplSDL2_ProcessEvent(&e);
    impl_->translate(e, out);
    impl_->frames_due = frames_after_input;
  } while (SDL_PollEvent(&e));
  return out;
}

std::function<void()> Runtime::waker() const {
  return [waker = impl_->waker] {
    std::lock_guard lock(waker->mutex);
    if (!waker->alive) return;
    SDL_Event e{};
    e.type = waker->event_type;
    SDL_PushEvent(&e);
  };
}

void Runtime::set_tree(Node root) {
  std::vector<float> sizes;
  collect_text_sizes(root, sizes);
  for (float size : sizes)
    if (std::find(impl_->font_sizes.begin(), impl_->font_sizes.end(), size) == impl_->font_sizes.end()) {
      impl_->font_sizes.push_back(size);
      impl_->fonts_stale = true;
    }
  impl_->tree = std::move(root);
  impl_->frames_due = frames_after_input;
}

bool Runtime::frame_due() const {
  const bool driven = impl_->settings.input && !impl_->settings.input->done();
  return impl_->window && (impl_->frames_due > 0 || driven);
}

std::vector<int> Runtime::frame() {
  if (!frame_due()) return {};
  impl_->frames_due = std::max(impl_->frames_due - 1, 0);
  if (impl_->fonts_stale) impl_->rebuild_fonts();

  ImGui_ImplSDLRenderer_NewFrame();
  ImGui_ImplSDL2_NewFrame();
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
  impl_->mouse_captured = ImGui::IsAnyItemHovered() || ImGui::IsAnyItemActive() || popup;
  impl_->keyboard_captured = ImGui::IsAnyItemActive() || io.WantTextInput;
  impl_->text_captured = io.WantTextInput;
  // Held keys, open popups and hovered widgets keep animating.
  if (ImGui::IsAnyItemActive() || popup) impl_->frames_due = std::max(impl_->frames_due, 1);

  ImGui::Render();
  SDL_SetRenderDrawColor(impl_->renderer, 240, 240, 240, 255);
  SDL_RenderClear(impl_->renderer);
  ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData());
  {
    SystemLibrarySetUp system;  // the GL driver sets itself up on the first present
    SDL_RenderPresent(impl_->renderer);
  }
  return painter.take_fired();
}

}  // namespace tarvo::gui::detail
