// The window system on Windows: a Win32 window drawn through Direct3D 11 (the WARP software
// device where no hardware device exists) and Dear ImGui's Win32 and Direct3D 11 backends. Text
// and keys arrive through the Unicode window messages.
#include <windows.h>

// These need the declarations of <windows.h> before them.
#include <d3d11.h>
#include <dxgi.h>
#include <imgui_impl_dx11.h>
#include <imgui_impl_win32.h>

#include <cstdio>
#include <string>

#include "tarvo/utf8.hpp"
#include "window_system.hpp"

// The Win32 backend's message handler; handle passes it every message first and treats a non-zero
// result as the backend having taken the message.
extern IMGUI_IMPL_API LRESULT ImGui_ImplWin32_WndProcHandler(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

namespace tarvo::gui::detail {

namespace {

// Registered by start, named by open_window when creating the window, and unregistered by the
// destructor.
constexpr wchar_t window_class[] = L"TarvoWindow";

// On Windows wchar_t holds UTF-16 code units, so the char16_t units are copied across one for one.
std::wstring utf16(const std::string& utf8) {
  const std::u16string units = utf16_from_utf8(utf8);
  return {units.begin(), units.end()};
}

// Formats the failing call and its code in eight hex digits: GetLastError 5 gives "CreateEventW
// failed (0x00000005)", and a negative HRESULT such as E_FAIL prints as 0x80004005.
std::string system_error(const char* what, long code) {
  char text[96];
  std::snprintf(text, sizeof text, "%s failed (0x%08lX)", what, static_cast<unsigned long>(code));
  return text;
}

// Nulling the pointer makes a second release a no-op, so close_window may run from WM_CLOSE and
// again from the destructor.
template <class T>
void release(T*& object) {
  if (object) object->Release();
  object = nullptr;
}

// The icon as a 32-bit colour image with its alpha; the system scales it for the title bar.
HICON make_icon(const Icon& icon) {
  // A V5 header with BI_BITFIELDS masks lets the 32-bit section carry a real alpha channel.
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof header;
  header.bV5Width = icon.width;
  header.bV5Height = -icon.height;  // rows from the top, as the pixels come
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  // The section holds width * height * 4 bytes; the loop below writes icon.rgba.size() bytes into
  // it, so rgba must hold exactly that many.
  HBITMAP colour = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
  ReleaseDC(nullptr, screen);
  if (!colour) return nullptr;
  auto* out = static_cast<std::uint8_t*>(bits);
  // The masks put blue in the lowest byte, so each RGBA texel is stored as B, G, R, A: opaque red
  // (255, 0, 0, 255) becomes the bytes 0, 0, 255, 255.
  for (std::size_t i = 0; i < icon.rgba.size(); i += 4) {
    out[i + 0] = icon.rgba[i + 2];
    out[i + 1] = icon.rgba[i + 1];
    out[i + 2] = icon.rgba[i + 0];
    out[i + 3] = icon.rgba[i + 3];
  }
  // ICONINFO requires a mask bitmap even though the alpha of the colour bitmap decides
  // transparency.
  HBITMAP mask = CreateBitmap(icon.width, icon.height, 1, 1, nullptr);
  ICONINFO info{TRUE, 0, 0, mask, colour};
  HICON handle = CreateIconIndirect(&info);
  // The system copies both bitmaps into the icon, so they are deleted whether or not the icon was
  // made; a null handle simply leaves the window without an icon.
  DeleteObject(mask);
  DeleteObject(colour);
  return handle;
}

// Owns one window at a time with its Direct3D device, swap chain, render target and the two ImGui
// backends; messages reach handle through window_procedure, and their events are collected only
// while poll is running.
class Win32WindowSystem final : public WindowSystem {
 public:
  ~Win32WindowSystem() override {
    // The waker is retired before its event handle is closed, so no later wake signals a closed
    // handle; the class is unregistered last, after its window is gone.
    waker_->retire();
    if (wake_event_) CloseHandle(wake_event_);
    close_window();
    if (class_registered_) UnregisterClassW(window_class, GetModuleHandleW(nullptr));
  }

  std::expected<void, std::string> start() override {
    // An auto-reset event: each SetEvent ends at most one wait in poll and is consumed by it.
    wake_event_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!wake_event_) return std::unexpected(system_error("CreateEventW", static_cast<long>(GetLastError())));
    // The callback captures the event handle, not this.
    waker_->arm([event = wake_event_] { SetEvent(event); });
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    // A static function; it finds the instance through GWLP_USERDATA.
    wc.lpfnWndProc = &Win32WindowSystem::window_procedure;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = window_class;
    if (!RegisterClassExW(&wc))
      return std::unexpected(system_error("RegisterClassExW", static_cast<long>(GetLastError())));
    class_registered_ = true;
    return {};
  }

  std::expected<void, std::string> open_window(const WindowSettings& settings, const std::string& title) override {
    style_ = WS_OVERLAPPEDWINDOW;
    // Without the thick frame and maximise box the user cannot resize; outer_size and
    // WM_GETMINMAXINFO use this same style_ to turn client sizes into window sizes.
    if (!settings.resizable) style_ &= ~static_cast<DWORD>(WS_THICKFRAME | WS_MAXIMIZEBOX);
    min_size_ = settings.min_size;
    max_size_ = settings.max_size;
    // settings.size is the client area; the window is made larger by the frame and caption of
    // style_.
    const SIZE outer = outer_size(settings.size);
    int x = CW_USEDEFAULT, y = CW_USEDEFAULT;
    if (settings.position == Position::centred) {
      RECT work{};
      SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
      // Centred in the work area, which leaves out the taskbar: a work area 1920 wide and a window
      // 816 wide give x = 552.
      x = work.left + (work.right - work.left - outer.cx) / 2;
      y = work.top + (work.bottom - work.top - outer.cy) / 2;
    }
    // this rides along as the creation parameter that window_procedure stores; window_ is still
    // null during creation, so messages sent then get default handling only and push nothing.
    HWND window = CreateWindowExW(0, window_class, utf16(title).c_str(), style_, x, y, outer.cx, outer.cy, nullptr,
                                  nullptr, GetModuleHandleW(nullptr), this);
    if (!window) return std::unexpected(system_error("CreateWindowExW", static_cast<long>(GetLastError())));
    window_ = window;
    // On failure close_window destroys the window and nulls window_, so window_open reports false.
    if (auto created = create_device(); !created) {
      close_window();
      return created;
    }
    // icon_ is destroyed in close_window, after the window that uses it.
    if (settings.icon) {
      icon_ = make_icon(*settings.icon);
      SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
      SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_));
    }
    // The backends need both the window and the device; backends_started_ tells close_window to
    // shut them down.
    ImGui_ImplWin32_Init(window_);
    ImGui_ImplDX11_Init(device_, context_);
    backends_started_ = true;
    // Sizing and paint messages sent here find events_ null and push nothing, though WM_SIZE may
    // still set resize_pending_.
    ShowWindow(window_, SW_SHOWNORMAL);
    UpdateWindow(window_);
    return {};
  }

  bool window_open() const override { return window_ != nullptr; }

  std::optional<NativeHandle> native_handle() const override {
    // A handle comes back even with no window open, its window field then 0.
    NativeHandle handle;
    handle.system = NativeHandle::System::windows;
    handle.window = reinterpret_cast<std::uintptr_t>(window_);
    return handle;
  }

  void set_title(const std::string& title) override { SetWindowTextW(window_, utf16(title).c_str()); }

  bool poll(int timeout_ms, const Captures& captures, std::vector<std::pair<Event, EventStatus>>& out) override {
    // captures_ and events_ hold only for this call; handle and push read them while messages are
    // dispatched.
    captures_ = captures;
    events_ = &out;
    arrived_ = false;
    // Ends on the wake event, on any input, or after the timeout; a timeout of -1 casts to
    // INFINITE. MWMO_INPUTAVAILABLE also ends the wait for input already queued before the call.
    const DWORD woke =
        MsgWaitForMultipleObjectsEx(1, &wake_event_, static_cast<DWORD>(timeout_ms), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    // The wake event alone leaves the queue empty, and poll returns false unless messages came
    // too.
    if (woke != WAIT_TIMEOUT) {
      MSG message;
      while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        // Turns key messages into the WM_CHAR messages that text_unit reads.
        TranslateMessage(&message);
        DispatchMessageW(&message);
        // The backend reads a button's state once per frame: a press and its release taken in one
        // batch would never be seen as a click, so a frame comes between them.
        if (message.message == WM_LBUTTONDOWN || message.message == WM_RBUTTONDOWN || message.message == WM_MBUTTONDOWN)
          break;
      }
    }
    // Messages dispatched outside poll, such as those from SetWindowTextW or DestroyWindow, then
    // push nothing.
    events_ = nullptr;
    // True when any message was turned into an event or taken by the backend.
    return arrived_;
  }

  void post_close_request() override {
    // Posted rather than sent, so the close and its events happen inside the next poll.
    if (window_) PostMessageW(window_, WM_CLOSE, 0, 0);
  }

  void begin_frame() override {
    ImGui_ImplDX11_NewFrame();
    ImGui_ImplWin32_NewFrame();
  }

  void end_frame(ImDrawData* draw_data) override {
    // Resizing waits until here, so the buffers are rebuilt once per frame however many WM_SIZE
    // messages came during a drag.
    if (resize_pending_) resize_buffers();
    const float background[4] = {240 / 255.0f, 240 / 255.0f, 240 / 255.0f, 1.0f};
    // Bound again every frame because resize_buffers may have replaced target_.
    context_->OMSetRenderTargets(1, &target_, nullptr);
    context_->ClearRenderTargetView(target_, background);
    ImGui_ImplDX11_RenderDrawData(draw_data);
    // Sync interval 1 waits for the vertical blank, holding the frame rate to the display's
    // refresh rate.
    swap_chain_->Present(1, 0);
  }

  // The backend builds its device objects, the font texture among them, again on the next frame.
  void fonts_changed() override { ImGui_ImplDX11_InvalidateDeviceObjects(); }

 private:
  SIZE outer_size(Size client) const {
    RECT rect{0, 0, client.width, client.height};
    // FALSE: the window has no menu bar to add.
    AdjustWindowRectEx(&rect, style_, FALSE, 0);
    return {rect.right - rect.left, rect.bottom - rect.top};
  }

  std::expected<void, std::string> create_device() {
    DXGI_SWAP_CHAIN_DESC desc{};
    // Width and height left at 0 make DXGI take the client size of OutputWindow.
    desc.BufferCount = 2;
    desc.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    desc.OutputWindow = window_;
    desc.SampleDesc.Count = 1;
    desc.Windowed = TRUE;
    desc.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
    // The 2 passed below is the length of this array; 11_0 is tried before 10_0.
    const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_0};
    HRESULT result = E_FAIL;
    // A GPU device when the system has one, the WARP software device otherwise.
    for (D3D_DRIVER_TYPE driver : {D3D_DRIVER_TYPE_HARDWARE, D3D_DRIVER_TYPE_WARP}) {
      result = D3D11CreateDeviceAndSwapChain(nullptr, driver, nullptr, 0, levels, 2, D3D11_SDK_VERSION, &desc,
                                             &swap_chain_, &device_, nullptr, &context_);
      if (SUCCEEDED(result)) break;
    }
    // result is that of the last attempt, the WARP one.
    if (FAILED(result)) return std::unexpected(system_error("D3D11CreateDeviceAndSwapChain", result));
    return create_target();
  }

  std::expected<void, std::string> create_target() {
    ID3D11Texture2D* back_buffer = nullptr;
    // GetBuffer adds a reference that is released right away; the view keeps its own reference to
    // the buffer.
    HRESULT result = swap_chain_->GetBuffer(0, IID_PPV_ARGS(&back_buffer));
    if (SUCCEEDED(result)) result = device_->CreateRenderTargetView(back_buffer, nullptr, &target_);
    release(back_buffer);
    if (FAILED(result)) return std::unexpected(system_error("CreateRenderTargetView", result));
    return {};
  }

  void resize_buffers() {
    resize_pending_ = false;
    // ResizeBuffers fails while a view of the back buffer exists, so target_ goes first; the zeros
    // keep the buffer count and format and take the new client size.
    release(target_);
    swap_chain_->ResizeBuffers(0, 0, 0, DXGI_FORMAT_UNKNOWN, 0);
    (void)create_target();
  }

  void close_window() {
    // The Direct3D backend holds the device objects, so it is shut down before they are released.
    if (backends_started_) {
      ImGui_ImplDX11_Shutdown();
      ImGui_ImplWin32_Shutdown();
      backends_started_ = false;
    }
    release(target_);
    release(swap_chain_);
    release(context_);
    release(device_);
    if (window_) {
      HWND window = window_;
      // window_ is nulled before DestroyWindow, so window_procedure passes the messages of the
      // destruction to DefWindowProcW instead of handle.
      window_ = nullptr;
      DestroyWindow(window);
    }
    if (icon_) DestroyIcon(icon_);
    icon_ = nullptr;
  }

  // Each event kind uses x, y and code as it needs; with no poll running the event is dropped.
  void push(EventKind kind, EventStatus status, int x = 0, int y = 0, int code = 0, std::string text = {}) {
    if (events_) events_->emplace_back(Event{kind, x, y, code, std::move(text)}, status);
  }

  // Text arrives in UTF-16 units; a character beyond the first plane comes as two messages.
  void text_unit(wchar_t unit) {
    // A high surrogate waits for its partner; a second high one replaces the first.
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      high_surrogate_ = static_cast<char16_t>(unit);
      return;
    }
    std::u16string text;
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
      // A low surrogate with no high one before it is dropped. U+1F600 arrives as 0xD83D then
      // 0xDE00 and is pushed once, as one UTF-8 character.
      if (!high_surrogate_) return;
      text = {high_surrogate_, static_cast<char16_t>(unit)};
    } else {
      text = {static_cast<char16_t>(unit)};
    }
    // Cleared after every non-high unit, so a high surrogate followed by any other character is
    // lost.
    high_surrogate_ = 0;
    if (unit < 0x20 || unit == 0x7F) return;  // control keys come as key events
    push(EventKind::text_input, captures_.text ? EventStatus::captured : EventStatus::ignored, 0, 0, 0,
         replace_invalid_utf16(text));
  }

  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam) {
    if (ImGui_ImplWin32_WndProcHandler(window_, message, wparam, lparam)) {
      arrived_ = true;
      return 1;
    }
    const auto mouse = captures_.mouse ? EventStatus::captured : EventStatus::ignored;
    const auto keys = captures_.keyboard ? EventStatus::captured : EventStatus::ignored;
    // The cast to short keeps coordinates left of or above the client area negative: 0xFFF6 gives
    // -10.
    const int x = static_cast<short>(LOWORD(lparam));
    const int y = static_cast<short>(HIWORD(lparam));
    switch (message) {
      // Returning without DefWindowProcW keeps the default DestroyWindow from running;
      // close_window destroys the window itself.
      case WM_CLOSE:
        // A close request closes the window; the program itself goes on until update says exit.
        push(EventKind::window_close_requested, EventStatus::ignored);
        close_window();
        push(EventKind::window_closed, EventStatus::ignored);
        arrived_ = true;
        return 0;
      // Limits are given as client sizes and turned into window sizes; an unset one keeps the
      // system's value.
      case WM_GETMINMAXINFO: {
        auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
        if (min_size_) {
          const SIZE outer = outer_size(*min_size_);
          limits->ptMinTrackSize = {outer.cx, outer.cy};
        }
        if (max_size_) {
          const SIZE outer = outer_size(*max_size_);
          limits->ptMaxTrackSize = {outer.cx, outer.cy};
        }
        return 0;
      }
      case WM_SIZE:
        // Minimising reports a 0 × 0 client area, so no resize is asked for then.
        if (wparam != SIZE_MINIMIZED && swap_chain_) resize_pending_ = true;
        // The unsigned client width and height.
        push(EventKind::window_resized, EventStatus::ignored, LOWORD(lparam), HIWORD(lparam));
        break;
      case WM_MOVE:
        push(EventKind::window_moved, EventStatus::ignored, x, y);
        break;
      case WM_SETFOCUS:
        push(EventKind::window_focused, EventStatus::ignored);
        break;
      case WM_KILLFOCUS:
        push(EventKind::window_unfocused, EventStatus::ignored);
        break;
      case WM_PAINT:
        // Validating stops WM_PAINT from coming again and again; drawing happens in end_frame.
        ValidateRect(window_, nullptr);
        push(EventKind::window_redraw_requested, EventStatus::ignored);
        break;
      case WM_KEYDOWN:
      case WM_SYSKEYDOWN:
        // code is the virtual-key code.
        push(EventKind::key_pressed, keys, 0, 0, static_cast<int>(wparam));
        break;
      case WM_KEYUP:
      case WM_SYSKEYUP:
        push(EventKind::key_released, keys, 0, 0, static_cast<int>(wparam));
        break;
      case WM_CHAR:
        text_unit(static_cast<wchar_t>(wparam));
        break;
      case WM_MOUSEMOVE:
        push(EventKind::mouse_moved, mouse, x, y);
        break;
      case WM_LBUTTONDOWN:
      case WM_RBUTTONDOWN:
      case WM_MBUTTONDOWN:
        // Buttons are numbered 1 left, 2 middle, 3 right.
        push(EventKind::mouse_pressed, mouse, x, y, message == WM_LBUTTONDOWN ? 1 : message == WM_MBUTTONDOWN ? 2 : 3);
        break;
      case WM_LBUTTONUP:
      case WM_RBUTTONUP:
      case WM_MBUTTONUP:
        push(EventKind::mouse_released, mouse, x, y, message == WM_LBUTTONUP ? 1 : message == WM_MBUTTONUP ? 2 : 3);
        break;
      case WM_MOUSEWHEEL:
        // Whole notches only: a delta of 120 gives 1 and -240 gives -2, while smooth-scrolling
        // deltas under 120 give 0.
        push(EventKind::mouse_wheel, mouse, 0, GET_WHEEL_DELTA_WPARAM(wparam) / WHEEL_DELTA);
        break;
      case WM_MOUSEHWHEEL:
        push(EventKind::mouse_wheel, mouse, GET_WHEEL_DELTA_WPARAM(wparam) / WHEEL_DELTA, 0);
        break;
      case WM_TOUCH:
        push(EventKind::touch, mouse);
        break;
      default:
        // Unlisted messages return here without setting arrived_.
        return DefWindowProcW(window_, message, wparam, lparam);
    }
    arrived_ = true;
    // Listed messages still get default processing, so Alt+F4 as WM_SYSKEYDOWN still leads to
    // WM_CLOSE.
    return DefWindowProcW(window_, message, wparam, lparam);
  }

  static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // Messages that come before WM_NCCREATE, WM_GETMINMAXINFO among them, find no instance and get
    // default handling.
    if (message == WM_NCCREATE) {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<Win32WindowSystem*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // Also rejects messages once close_window has nulled window_.
    if (!self || self->window_ != window) return DefWindowProcW(window, message, wparam, lparam);
    return self->handle(message, wparam, lparam);
  }

  HANDLE wake_event_ = nullptr;
  bool class_registered_ = false;
  bool backends_started_ = false;
  DWORD style_ = WS_OVERLAPPEDWINDOW;
  std::optional<Size> min_size_;
  std::optional<Size> max_size_;
  HWND window_ = nullptr;
  HICON icon_ = nullptr;
  ID3D11Device* device_ = nullptr;
  ID3D11DeviceContext* context_ = nullptr;
  IDXGISwapChain* swap_chain_ = nullptr;
  ID3D11RenderTargetView* target_ = nullptr;
  // Set by WM_SIZE, consumed by end_frame.
  bool resize_pending_ = false;

  // The batch poll is taking: where its events go and how they are judged.
  std::vector<std::pair<Event, EventStatus>>* events_ = nullptr;
  Captures captures_;
  // Set by handle when a message was used, reset at the start of each poll.
  bool arrived_ = false;
  // A pending high surrogate, or 0 when none waits.
  char16_t high_surrogate_ = 0;
};

}  // namespace

std::unique_ptr<WindowSystem> make_window_system() { return std::make_unique<Win32WindowSystem>(); }

}  // namespace tarvo::gui::detail
