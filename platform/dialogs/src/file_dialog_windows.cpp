// File dialogs through the system's common item dialogs, on the calling thread with COM set up
// there for the dialog's life.
#include <windows.h>

// These need the declarations of <windows.h> before them.
#include <shobjidl.h>

#include "tarvo/dialogs.hpp"
#include "windows_text.hpp"

namespace tarvo::dialogs {
namespace {

// COM for this thread, for as long as the dialog needs it.
class ComScope {
 public:
  ComScope() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
  ~ComScope() {
    if (SUCCEEDED(result_)) CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;
  HRESULT result() const { return result_; }

 private:
  HRESULT result_;
};

template <class T>
struct Released {
  T* object = nullptr;
  ~Released() {
    if (object) object->Release();
  }
};

DialogUnavailable unavailable(HRESULT result) { return {"the system's file dialog", system_message(result)}; }

// Each filter shows its name and matches "*.ext" for each of its extensions.
struct FilterTable {
  std::vector<std::wstring> names;
  std::vector<std::wstring> patterns;
  std::vector<COMDLG_FILTERSPEC> entries;

  explicit FilterTable(const std::vector<FileFilter>& filters) {
    for (const FileFilter& filter : filters) {
      std::wstring pattern;
      for (const std::string& extension : filter.extensions) {
        if (!pattern.empty()) pattern += L';';
        pattern += L"*." + utf16(extension);
      }
      names.push_back(utf16(filter.name));
      patterns.push_back(std::move(pattern));
    }
    for (std::size_t i = 0; i < names.size(); ++i) entries.push_back({names[i].c_str(), patterns[i].c_str()});
  }
};

}  // namespace

std::expected<std::optional<std::filesystem::path>, DialogUnavailable> show_file_dialog(const FileDialog& dialog) {
  ComScope com;
  if (FAILED(com.result())) return std::unexpected(unavailable(com.result()));

  const bool save = dialog.mode == FileDialogMode::save_file;
  Released<IFileDialog> file_dialog;
  HRESULT result = CoCreateInstance(save ? CLSID_FileSaveDialog : CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_PPV_ARGS(&file_dialog.object));
  if (FAILED(result)) return std::unexpected(unavailable(result));

  FILEOPENDIALOGOPTIONS options = 0;
  file_dialog.object->GetOptions(&options);
  options |= FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST;
  options |= save ? FOS_OVERWRITEPROMPT : FOS_FILEMUSTEXIST;
  file_dialog.object->SetOptions(options);
  const FilterTable filters(dialog.filters);
  if (!filters.entries.empty()) {
    file_dialog.object->SetFileTypes(static_cast<UINT>(filters.entries.size()), filters.entries.data());
    file_dialog.object->SetFileTypeIndex(1);
  }

  HWND parent = dialog.parent ? reinterpret_cast<HWND>(dialog.parent->native) : nullptr;
  result = file_dialog.object->Show(parent);
  if (result == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return std::nullopt;
  if (FAILED(result)) return std::unexpected(unavailable(result));

  Released<IShellItem> item;
  if (FAILED(file_dialog.object->GetResult(&item.object))) return std::nullopt;
  wchar_t* chosen = nullptr;
  if (FAILED(item.object->GetDisplayName(SIGDN_FILESYSPATH, &chosen))) return std::nullopt;
  // The path exactly as the system names it, UTF-16 and all.
  std::filesystem::path path(chosen);
  CoTaskMemFree(chosen);
  return path;
}

}  // namespace tarvo::dialogs
