/*
 * Routes the codec's log hook into the one live LogCapture through a file-level pointer. Each
 * message is formatted into a 4,096-byte buffer, so longer texts are cut short, and is then stored
 * with its level.
 */
#include "log_capture.hpp"

#include <cstdarg>
#include <cstdio>

#include "pithlz.h"

namespace tarvo::test {
namespace {

LogCapture* g_active = nullptr;

void capture_log(int32_t level, const char*, int32_t, const char* format, ...) {
  if (g_active == nullptr) return;
  char text[4096];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  g_active->add(level, text);
}

}  // namespace

LogCapture::LogCapture() {
  g_active = this;
  PithCore_Plugins_SetLogging(capture_log);
}

LogCapture::~LogCapture() {
  // The hook is removed before the pointer is cleared.
  PithCore_Plugins_SetLogging(nullptr);
  g_active = nullptr;
}

std::vector<std::string> LogCapture::texts(int level) const {
  std::vector<std::string> out;
  for (const LogEntry& e : entries_)
    if (e.level == level) out.push_back(e.text);
  return out;
}

}  // namespace tarvo::test
