// Starts the real program on the X display (Xvfb in CI) and looks at its window from outside,
// as a window manager would.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "process.hpp"
#include "window_icon.hpp"

// Last: Xlib defines macros (None, Status, ...) that clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace tarvo {
namespace {

using namespace std::chrono_literals;

// Windows of other programs on the display may vanish while the tree is walked.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// Opens its own connection to the display, starts the editor as a child process and finds its
// window by process id, so every check reads the window's state through Xlib as the window manager
// sees it.
class Startup : public ::testing::Test {
 protected:
  void SetUp() override {
    display_ = XOpenDisplay(nullptr);
    if (!display_) GTEST_SKIP() << "no X display";
    XSetErrorHandler(ignore_x_error);
    // The editor runs as a separate process, so the window found below must carry that child's id
    // in _NET_WM_PID, not this test's.
    editor_ = test::ChildProgram::start({TARVO_EDITOR_PATH});
    ASSERT_TRUE(editor_.started());
    // The window appears only after the child has started, so the tree is searched again every 50
    // ms for up to 30 seconds.
    auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!window_ && std::chrono::steady_clock::now() < deadline) {
      window_ = find_window(DefaultRootWindow(display_));
      if (!window_) std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(window_) << "the editor's window did not appear";
    // Let the first frames reach the screen before anything looks at them.
    std::this_thread::sleep_for(500ms);
  }

  void TearDown() override {
    // XOpenDisplay may have failed and skipped the test, so the connection is closed only when it
    // exists.
    if (display_) XCloseDisplay(display_);
  }

  // The mapped window whose _NET_WM_PID is the child's.
  Window find_window(Window parent) {
    Window root_return, parent_return, *children = nullptr;
    unsigned count = 0;
    // Walks the tree depth first: a child that is not the editor's mapped window is searched in
    // turn, and the loop stops at the first match.
    if (!XQueryTree(display_, parent, &root_return, &parent_return, &children, &count)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i) {
      auto pid = cardinals(children[i], "_NET_WM_PID");
      XWindowAttributes attributes;
      if (pid.size() == 1 && static_cast<int>(pid[0]) == editor_.id() &&
          XGetWindowAttributes(display_, children[i], &attributes) && attributes.map_state == IsViewable)
        found = children[i];
      else
        found = find_window(children[i]);
    }
    // XQueryTree allocates the child list, which must be freed on every path that got one.
    if (children) XFree(children);
    return found;
  }

  std::vector<unsigned long> cardinals(Window w, const char* name) {
    Atom type;
    int format;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> out;
    // Asks for up to 1 << 20 items of type CARDINAL; anything not in 32-bit format yields an empty
    // vector, which callers read as absent.
    if (XGetWindowProperty(display_, w, XInternAtom(display_, name, False), 0, 1 << 20, False, XA_CARDINAL, &type,
                           &format, &count, &after, &data) == Success &&
        data && format == 32) {
      auto* values = reinterpret_cast<unsigned long*>(data);  // Xlib hands 32-bit items out as longs
      out.assign(values, values + count);
    }
    if (data) XFree(data);
    return out;
  }

  std::string utf8_property(Window w, const char* name) {
    Atom type;
    int format;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string out;
    // The length is counted in 32-bit units, so up to 4096 bytes of the title are read; `count` is
    // then the number of bytes returned.
    if (XGetWindowProperty(display_, w, XInternAtom(display_, name, False), 0, 1024, False,
                           XInternAtom(display_, "UTF8_STRING", False), &type, &format, &count, &after,
                           &data) == Success &&
        data)
      out.assign(reinterpret_cast<char*>(data), count);
    if (data) XFree(data);
    return out;
  }

  // Sends the same WM_DELETE_WINDOW message a window manager sends when the user closes the
  // window.
  void request_close() {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window_;
    e.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, window_, False, NoEventMask, &e);
    // Without the flush the event can stay in Xlib's output buffer and never reach the editor.
    XFlush(display_);
  }

  Display* display_ = nullptr;
  test::ChildProgram editor_;
  Window window_ = 0;
};

TEST_F(Startup, TheWindowIsCentredTitledWithItsIconAndMinimumSizeAndClosesCleanly) {
  std::filesystem::create_directories("output");
  auto shot = test::ChildProgram::start({"import", "-window", "root", "output/startup.png"});
  ASSERT_TRUE(shot.started());
  EXPECT_EQ(shot.wait_for(30s), 0) << "screenshot";
  EXPECT_TRUE(std::filesystem::exists("output/startup.png"));

  XWindowAttributes attributes;
  ASSERT_TRUE(XGetWindowAttributes(display_, window_, &attributes));
  EXPECT_EQ(attributes.width, 1024);
  EXPECT_EQ(attributes.height, 768);
  int x = 0, y = 0;
  Window child;
  // The attributes give the position relative to the parent, which may be a window manager's
  // frame, so the origin is translated into root coordinates.
  XTranslateCoordinates(display_, window_, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
  // Centred means equal margins; on a 1280 pixel wide screen the expected x is (1280 - 1024) / 2 =
  // 128.
  EXPECT_EQ(x, (DisplayWidth(display_, DefaultScreen(display_)) - 1024) / 2);
  EXPECT_EQ(y, (DisplayHeight(display_, DefaultScreen(display_)) - 768) / 2);

  EXPECT_EQ(utf8_property(window_, "_NET_WM_NAME"), "TARVO v1.03 by Corvane");

  XSizeHints hints{};
  long supplied = 0;
  ASSERT_TRUE(XGetWMNormalHints(display_, window_, &hints, &supplied));
  EXPECT_TRUE(hints.flags & PMinSize) << "the window manager is told the smallest size it may give";
  EXPECT_EQ(hints.min_width, 750);
  EXPECT_EQ(hints.min_height, 750);

  auto icon = cardinals(window_, "_NET_WM_ICON");
  auto expected = decode_window_icon(window_icon_png());
  ASSERT_TRUE(expected);
  // _NET_WM_ICON holds the width, then the height, then one ARGB value for each pixel.
  ASSERT_EQ(icon.size(), 2u + 256u * 256u);
  EXPECT_EQ(icon[0], 256u);
  EXPECT_EQ(icon[1], 256u);
  std::size_t mismatched = 0;
  for (std::size_t i = 0; i < 256u * 256u; ++i) {
    const std::uint8_t* p = &expected->rgba[i * 4];
    // Repacks the decoded RGBA bytes as ARGB; red 0x11, green 0x22, blue 0x33 and alpha 0x44
    // become 0x44112233.
    std::uint32_t argb = std::uint32_t{p[3]} << 24 | std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
    // Only the low 32 bits are compared, since an unsigned long can be wider than the 32-bit item
    // it holds.
    mismatched += (icon[2 + i] & 0xFFFFFFFFu) != argb;
  }
  EXPECT_EQ(mismatched, 0u) << "the window shows the built-in icon";

  request_close();
  EXPECT_EQ(editor_.wait_for(20s), 0) << "a close request ends the process with status 0";
}

}  // namespace
}  // namespace tarvo
