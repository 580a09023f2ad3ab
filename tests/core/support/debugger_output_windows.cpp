// OutputDebugStringA raises an exception that carries the text; a vectored handler sees it before
// the system's own handler swallows it, so no debugger is needed to read the output.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <mutex>

#include "debugger_output.hpp"

namespace tarvo::test {
namespace {

std::mutex g_mutex;
std::string* g_sink = nullptr;
bool g_echo = false;

LONG CALLBACK on_exception(EXCEPTION_POINTERS* info) {
  const EXCEPTION_RECORD* record = info->ExceptionRecord;
  if (record->ExceptionCode == DBG_PRINTEXCEPTION_C && record->NumberParameters >= 2) {
    const auto* text = reinterpret_cast<const char*>(record->ExceptionInformation[1]);
    const std::size_t length = strnlen(text, static_cast<std::size_t>(record->ExceptionInformation[0]));
    std::lock_guard lock(g_mutex);
    if (g_sink) g_sink->append(text, length);
    if (g_echo) {
      // The process is about to end by an exception, with no chance to flush later.
      std::fwrite(text, 1, length, stderr);
      std::fflush(stderr);
    }
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

void install_handler_once() {
  static PVOID handler = AddVectoredExceptionHandler(1, on_exception);
  (void)handler;
}

std::string g_captured;

}  // namespace

DebuggerOutputCapture::DebuggerOutputCapture() {
  install_handler_once();
  std::lock_guard lock(g_mutex);
  g_captured.clear();
  g_sink = &g_captured;
}

DebuggerOutputCapture::~DebuggerOutputCapture() {
  if (!taken_) take();
}

std::string DebuggerOutputCapture::take() {
  taken_ = true;
  std::lock_guard lock(g_mutex);
  g_sink = nullptr;
  return std::move(g_captured);
}

void echo_debugger_output_to_stderr() {
  install_handler_once();
  std::lock_guard lock(g_mutex);
  g_echo = true;
}

}  // namespace tarvo::test
