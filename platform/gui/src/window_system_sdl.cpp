// The window system on Linux: SDL2 with its renderer (a GPU one when the system has one, the
// software one otherwise) and Dear ImGui's SDL backends.
#include <SDL.h>
#include <SDL_syswm.h>
#include <imgui_impl_sdl.h>
#include <imgui_impl_sdlrenderer.h>

#include "window_system.hpp"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace tarvo::gui::detail {

namespace {

// Joins the failing call's name and SDL's current error text as "what: error".
std::string sdl_error(const char* what) { return std::string(what) + ": " + SDL_GetError(); }

// The system's video and GL libraries keep a few allocations for the life of the process and
// unload before the leak check runs, so a suppression could not even name them. Only the calls in
// which they set themselves up are left out of the check, on this thread; all else stays checked.
class SystemLibrarySetUp {
 public:
#if defined(__SANITIZE_ADDRESS__)
  // Leak detection stays off on this thread for as long as the guard lives, so it must sit in a
  // scope that closes right after the system library calls it covers.
  SystemLibrarySetUp() { __lsan_disable(); }
  ~SystemLibrarySetUp() { __lsan_enable(); }
#else
  SystemLibrarySetUp() {}
#endif
  SystemLibrarySetUp(const SystemLibrarySetUp&) = delete;
  SystemLibrarySetUp& operator=(const SystemLibrarySetUp&) = delete;
};

// Holds at most one window; window_ is non-null exactly when the window, its renderer and both
// ImGui SDL backends are set up.
class SdlWindowSystem final : public WindowSystem {
 public:
  // The waker is retired first: retire takes the same lock as wake, so once it returns no other
  // thread can be pushing into SDL while it quits. The window and backends go before SDL_Quit.
  ~SdlWindowSystem() override {
    waker_->retire();
    close_window();
    if (sdl_started_) SDL_Quit();
  }

  std::expected<void, std::string> start() override {
    // Keeps SDL from posting SDL_QUIT when the window closes, so closing the window is not also
    // reported as the whole program ending.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    {
      // The guard's scope ends with SDL_Init, so only the set-up itself is left out of the leak
      // check.
      SystemLibrarySetUp system;
      if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return std::unexpected(sdl_error("SDL_Init"));
    }
    // Set before the later steps can fail, so the destructor still calls SDL_Quit when
    // SDL_RegisterEvents fails.
    sdl_started_ = true;
    Uint32 wake = SDL_RegisterEvents(1);
    // SDL_RegisterEvents answers (Uint32)-1 when no user event types are left.
    if (wake == static_cast<Uint32>(-1)) return std::unexpected(sdl_error("SDL_RegisterEvents"));
    wake_event_ = wake;
    // Pushing an event of the registered type ends the SDL_WaitEventTimeout in poll from any
    // thread; poll then drops the event itself.
    waker_->arm([wake] {
      SDL_Event e{};
      e.type = wake;
      SDL_PushEvent(&e);
    });
    return {};
  }

  std::expected<void, std::string> open_window(const WindowSettings& settings, const std::string& title) override {
    int position = settings.position == Position::centred ? SDL_WINDOWPOS_CENTERED : SDL_WINDOWPOS_UNDEFINED;
    // Hidden until the renderer and backends exist; SDL_ShowWindow further down makes it visible.
    Uint32 flags = SDL_WINDOW_HIDDEN | (settings.resizable ? SDL_WINDOW_RESIZABLE : 0);
    SDL_Window* window =
        SDL_CreateWindow(title.c_str(), position, position, settings.size.width, settings.size.height, flags);
    if (!window) return std::unexpected(sdl_error("SDL_CreateWindow"));
    if (const auto& icon = settings.icon) {
      // The surface only borrows the icon's pixels (a 32 by 32 icon gives a pitch of 128 bytes),
      // and it is freed right after SDL_SetWindowIcon, which keeps its own copy.
      SDL_Surface* surface =
          SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(icon->rgba.data()), icon->width, icon->height,
                                             32, icon->width * 4, SDL_PIXELFORMAT_RGBA32);
      if (!surface) {
        // Destroyed here so a failed open leaves nothing behind and window_ stays null.
        SDL_DestroyWindow(window);
        return std::unexpected(sdl_error("SDL_CreateRGBSurfaceWithFormatFrom"));
      }
      SDL_SetWindowIcon(window, surface);
      SDL_FreeSurface(surface);
    }
    // A GPU renderer when the system has one, the software renderer otherwise.
    SDL_Renderer* renderer = nullptr;
    {
      SystemLibrarySetUp system;  // the GL driver sets itself up with the first context
      // Index -1 lets SDL choose the first driver that meets the flags; with vsync a present waits
      // for the display.
      renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
      if (!renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    }
    if (!renderer) {
      // The error text is taken before SDL_DestroyWindow, which could replace it.
      std::string error = sdl_error("SDL_CreateRenderer");
      SDL_DestroyWindow(window);
      return std::unexpected(error);
    }
    // Stored only once both exist, so window_open and close_window see all or nothing.
    window_ = window;
    renderer_ = renderer;
    ImGui_ImplSDL2_InitForSDLRenderer(window);
    ImGui_ImplSDLRenderer_Init(renderer);
    SDL_ShowWindow(window);
    // SDL on X11 rewrites the size hints when it maps the window, so the limits follow the mapping.
    if (settings.min_size) SDL_SetWindowMinimumSize(window, settings.min_size->width, settings.min_size->height);
    if (settings.max_size) SDL_SetWindowMaximumSize(window, settings.max_size->width, settings.max_size->height);
    return {};
  }

  bool window_open() const override { return window_ != nullptr; }

  // Always gives a handle with toolkit_window set; the system fields are filled only for X11, and
  // for Wayland just the system, otherwise they stay as default.
  std::optional<NativeHandle> native_handle() const override {
    NativeHandle handle;
    handle.toolkit_window = window_;
    SDL_SysWMinfo info;
    // SDL_GetWindowWMInfo needs the caller's SDL version filled in first.
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window_, &info)) {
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

  void set_title(const std::string& title) override { SDL_SetWindowTitle(window_, title.c_str()); }

  // Returns false on a timeout. After the first event, everything already queued is drained
  // without waiting; a queue holding only wake events also returns false, though the loop was
  // woken.
  bool poll(int timeout_ms, const Captures& captures, std::vector<std::pair<Event, EventStatus>>& out) override {
    SDL_Event e;
    if (!SDL_WaitEventTimeout(&e, timeout_ms)) return false;
    bool arrived = false;
    do {
      // In a do-while, continue still runs SDL_PollEvent, so the rest of the queue is drained.
      if (e.type == wake_event_) continue;
      if (window_) ImGui_ImplSDL2_ProcessEvent(&e);
      translate(e, captures, out);
      arrived = true;
    } while (SDL_PollEvent(&e));
    return arrived;
  }

  void post_close_request() override {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    // With no window the id is 0, and translate drops the event because window_ is null.
    e.window.windowID = window_ ? SDL_GetWindowID(window_) : 0;
    SDL_PushEvent(&e);
  }

  void begin_frame() override {
    ImGui_ImplSDLRenderer_NewFrame();
    ImGui_ImplSDL2_NewFrame();
  }

  // Clears to light grey first, so any area ImGui draws nothing over shows that colour.
  void end_frame(ImDrawData* draw_data) override {
    SDL_SetRenderDrawColor(renderer_, 240, 240, 240, 255);
    SDL_RenderClear(renderer_);
    ImGui_ImplSDLRenderer_RenderDrawData(draw_data);
    SystemLibrarySetUp system;  // the GL driver sets itself up on the first present
    SDL_RenderPresent(renderer_);
  }

  // With the texture gone, the renderer backend builds it again from the atlas in its next
  // NewFrame.
  void fonts_changed() override { ImGui_ImplSDLRenderer_DestroyFontsTexture(); }

 private:
  // Does nothing when no window is open; the backends shut down before the renderer and window
  // they use are destroyed, and the pointers are nulled so the destructor skips them.
  void close_window() {
    if (!window_) return;
    ImGui_ImplSDLRenderer_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    SDL_DestroyRenderer(renderer_);
    SDL_DestroyWindow(window_);
    renderer_ = nullptr;
    window_ = nullptr;
  }

  void translate(const SDL_Event& e, const Captures& captures, std::vector<std::pair<Event, EventStatus>>& out) {
    auto push = [&](EventKind kind, EventStatus status, int x = 0, int y = 0, int code = 0, std::string text = {}) {
      out.emplace_back(Event{kind, x, y, code, std::move(text)}, status);
    };
    // Mouse and touch events share the mouse capture; window events are never captured.
    auto mouse = captures.mouse ? EventStatus::captured : EventStatus::ignored;
    auto keys = captures.keyboard ? EventStatus::captured : EventStatus::ignored;
    switch (e.type) {
      case SDL_QUIT:
        // The platform asks the whole program to end (a signal, a session logout).
        if (window_) request_close(push);
        break;
      case SDL_WINDOWEVENT:
        // Drops events for other windows and any that arrive after the window closed.
        if (!window_ || e.window.windowID != SDL_GetWindowID(window_)) break;
        switch (e.window.event) {
          case SDL_WINDOWEVENT_CLOSE:
            request_close(push);
            break;
          case SDL_WINDOWEVENT_SIZE_CHANGED:
            // For a size change data1 and data2 are the new width and height; for a move they are
            // the new position.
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
        // The code is SDL's keycode, not the physical scancode.
        push(EventKind::key_pressed, keys, 0, 0, e.key.keysym.sym);
        break;
      case SDL_KEYUP:
        push(EventKind::key_released, keys, 0, 0, e.key.keysym.sym);
        break;
      case SDL_TEXTINPUT:
        push(EventKind::text_input, captures.text ? EventStatus::captured : EventStatus::ignored, 0, 0, 0, e.text.text);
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
        // The wheel's x and y are scroll amounts, not a pointer position.
        push(EventKind::mouse_wheel, mouse, e.wheel.x, e.wheel.y);
        break;
      case SDL_FINGERDOWN:
      case SDL_FINGERUP:
      case SDL_FINGERMOTION:
        // Touch events carry no coordinates here, only their kind and status.
        push(EventKind::touch, mouse);
        break;
      default:
        break;
    }
  }

  // A close request closes the window; the program itself goes on until update says exit.
  template <class Push>
  void request_close(Push& push) {
    // The request and the close both reach the caller, in that order; in between the window goes
    // away, so window_open is false after either.
    push(EventKind::window_close_requested, EventStatus::ignored);
    close_window();
    push(EventKind::window_closed, EventStatus::ignored);
  }

  // Zero until start registers the wake event type.
  Uint32 wake_event_ = 0;
  bool sdl_started_ = false;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
};

}  // namespace

std::unique_ptr<WindowSystem> make_window_system() { return std::make_unique<SdlWindowSystem>(); }

}  // namespace tarvo::gui::detail
