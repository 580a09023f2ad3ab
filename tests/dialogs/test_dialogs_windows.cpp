// The system's own file dialogs and warning box, owned by a window of the test and answered by
// the test as a user would: a thread shows the dialog, as in the editor, while the owner's thread
// keeps its messages flowing and works the dialog's controls. Controls are found by their class,
// not their ids, which differ from one Windows (or wine) to the next.
#include <windows.h>

// These need the declarations of <windows.h> before them.
#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "tarvo/dialogs.hpp"

namespace tarvo::dialogs {
namespace {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;

std::wstring window_text(HWND window) {
  wchar_t text[512] = {};
  GetWindowTextW(window, text, 512);
  return text;
}

std::wstring class_of(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return name;
}

std::vector<HWND> children_of_class(HWND parent, const std::wstring& wanted) {
  struct Search {
    std::wstring wanted;
    std::vector<HWND> found;
  } search{wanted, {}};
  EnumChildWindows(
      parent,
      [](HWND child, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        if (class_of(child) == s->wanted && IsWindowVisible(child)) s->found.push_back(child);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// A visible dialog window (of the standard dialog class) that `owner` owns.
HWND owned_dialog(HWND owner) {
  struct Search {
    HWND owner;
    HWND found = nullptr;
  } search{owner};
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        if (GetWindow(window, GW_OWNER) == s->owner && IsWindowVisible(window) && class_of(window) == L"#32770") {
          s->found = window;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Lets the owner's messages flow until `done` answers true or time runs out.
bool pump_until(const std::function<bool()>& done, std::chrono::seconds limit = 60s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    if (done()) return true;
    Sleep(20);
  }
  return false;
}

HWND wait_for_dialog(HWND owner) {
  HWND dialog = nullptr;
  pump_until([&] { return (dialog = owned_dialog(owner)) != nullptr; });
  return dialog;
}

// The field that has the keyboard focus on the dialog's thread: the file name when it opens.
HWND focused_field(HWND dialog) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  GetGUIThreadInfo(GetWindowThreadProcessId(dialog, nullptr), &info);
  return info.hwndFocus;
}

// Types `text` into the dialog's file name field and presses its default button.
void enter_file_name(HWND dialog, const std::wstring& text) {
  HWND field = focused_field(dialog);
  ASSERT_NE(field, nullptr);
  SendMessageW(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  PostMessageW(dialog, WM_COMMAND, IDOK, 0);
}

std::vector<std::wstring> combo_items(HWND combo) {
  std::vector<std::wstring> items;
  const auto count = SendMessageW(combo, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    std::wstring item(static_cast<std::size_t>(SendMessageW(combo, CB_GETLBTEXTLEN, i, 0)), L'\0');
    SendMessageW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(item.data()));
    items.push_back(item);
  }
  return items;
}

// The file types the dialog offers: the items of its combo box that show patterns.
bool offers_file_type(HWND dialog, const std::wstring& name) {
  for (HWND combo : children_of_class(dialog, L"ComboBox"))
    for (const std::wstring& item : combo_items(combo))
      if (item == name) return true;
  return false;
}

std::vector<std::wstring> listed_files(HWND dialog) {
  std::vector<std::wstring> names;
  for (HWND list : children_of_class(dialog, L"SysListView32")) {
    const auto count = SendMessageW(list, LVM_GETITEMCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
      wchar_t text[MAX_PATH] = {};
      LVITEMW item{};
      item.iSubItem = 0;
      item.pszText = text;
      item.cchTextMax = MAX_PATH;
      SendMessageW(list, LVM_GETITEMTEXTW, i, reinterpret_cast<LPARAM>(&item));
      names.emplace_back(text);
    }
  }
  return names;
}

class WindowsDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    owner_ = CreateWindowExW(0, L"STATIC", L"owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(owner_, nullptr);
    folder_ = stdfs::temp_directory_path() / ("tarvo-dialogs-" + std::to_string(GetCurrentProcessId()));
    stdfs::create_directories(folder_);
    for (const char* name : {"a.png", "b.txt", "p.zvt"}) std::ofstream(folder_ / name) << "x";
  }
  void TearDown() override {
    DestroyWindow(owner_);
    std::error_code ignored;
    stdfs::remove_all(folder_, ignored);
  }

  ParentWindow parent() const { return ParentWindow{reinterpret_cast<std::uintptr_t>(owner_), nullptr}; }

  // Shows the dialog on a thread of its own and hands its window to `answer` on this thread.
  std::expected<std::optional<stdfs::path>, DialogUnavailable> show(FileDialog dialog,
                                                                    const std::function<void(HWND)>& answer) {
    dialog.parent = parent();
    auto shown = std::async(std::launch::async, [dialog] { return show_file_dialog(dialog); });
    HWND window = wait_for_dialog(owner_);
    EXPECT_NE(window, nullptr) << "no dialog owned by the window appeared";
    if (window) answer(window);
    EXPECT_TRUE(pump_until([&] { return shown.wait_for(0s) == std::future_status::ready; }))
        << "the dialog did not close";
    return shown.get();
  }

  HWND owner_ = nullptr;
  stdfs::path folder_;
};

const FileDialog kOpenTexture{FileDialogMode::open_file, {{"PNG files (*.png)", {"png"}}}, std::nullopt};
const FileDialog kCreateProject{FileDialogMode::save_file, {{"Ferrow Mega X Files (*.zvt)", {"zvt"}}}, std::nullopt};

TEST_F(WindowsDialogs, OpenOffersItsOneFilterListsOnlyItsFilesAndGivesTheChosenPath) {
  std::vector<std::wstring> listed;
  bool offered = false;
  auto chosen = show(kOpenTexture, [&](HWND dialog) {
    offered = offers_file_type(dialog, L"PNG files (*.png)");
    enter_file_name(dialog, folder_.wstring());  // into the folder first
    // The list shows the folder once a.png is in it; b.txt would be listed beside it by then.
    pump_until(
        [&] {
          const auto names = listed_files(dialog);
          return std::find(names.begin(), names.end(), L"a.png") != names.end();
        },
        20s);
    pump_until([] { return false; }, 1s);
    listed = listed_files(dialog);
    enter_file_name(dialog, L"a.png");
  });
  ASSERT_TRUE(chosen.has_value()) << chosen.error().reason;
  ASSERT_TRUE(chosen->has_value()) << "the choice was lost";
  EXPECT_TRUE(stdfs::equivalent(**chosen, folder_ / "a.png")) << (*chosen)->string();
  EXPECT_TRUE(offered) << "the filter's name is offered";
  EXPECT_EQ(listed, std::vector<std::wstring>{L"a.png"}) << "only files of the filter's extension are listed";
}

TEST_F(WindowsDialogs, CancellingChoosesNothing) {
  auto chosen = show(kOpenTexture, [](HWND dialog) { PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0); });
  ASSERT_TRUE(chosen.has_value()) << chosen.error().reason;
  EXPECT_FALSE(chosen->has_value());
}

TEST_F(WindowsDialogs, SavingOverAFileAsksFirstAndGivesThePathOnceConfirmed) {
  bool asked = false;
  auto chosen = show(kCreateProject, [&](HWND dialog) {
    enter_file_name(dialog, (folder_ / "p.zvt").wstring());
    HWND prompt = nullptr;
    asked = pump_until([&] { return (prompt = owned_dialog(dialog)) != nullptr; }, 20s);
    if (prompt) PostMessageW(prompt, WM_COMMAND, IDYES, 0);
  });
  ASSERT_TRUE(chosen.has_value()) << chosen.error().reason;
  EXPECT_TRUE(asked) << "no overwrite prompt appeared";
  ASSERT_TRUE(chosen->has_value());
  EXPECT_TRUE(stdfs::equivalent(**chosen, folder_ / "p.zvt"));
}

TEST_F(WindowsDialogs, TheWarningBoxShowsTitleTextTheWarningIconAndOnlyOk) {
  auto shown = std::async(std::launch::async, [this] {
    show_warning_box({"Tarvo | Failed to bake", "Failed to bake mega texture: Bad image size!", parent()});
  });
  HWND box = wait_for_dialog(owner_);
  ASSERT_NE(box, nullptr) << "no box owned by the window appeared";
  EXPECT_EQ(window_text(box), L"Tarvo | Failed to bake");
  std::vector<std::wstring> texts, buttons;
  bool icon = false;
  for (HWND label : children_of_class(box, L"Static")) {
    if ((GetWindowLongW(label, GWL_STYLE) & SS_TYPEMASK) == SS_ICON)
      icon = SendMessageW(label, STM_GETICON, 0, 0) != 0;
    else
      texts.push_back(window_text(label));
  }
  for (HWND button : children_of_class(box, L"Button")) buttons.push_back(window_text(button));
  EXPECT_TRUE(icon);
  EXPECT_EQ(texts, std::vector<std::wstring>{L"Failed to bake mega texture: Bad image size!"});
  EXPECT_EQ(buttons, std::vector<std::wstring>{L"OK"});
  PostMessageW(box, WM_COMMAND, IDOK, 0);
  EXPECT_TRUE(pump_until([&] { return shown.wait_for(0s) == std::future_status::ready; }));
}

}  // namespace
}  // namespace tarvo::dialogs
