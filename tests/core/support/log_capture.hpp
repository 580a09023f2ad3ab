// Captures what the codec logs through its log hook, for tests that compare the texts.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace tarvo::test {

struct LogEntry {
  int level;
  std::string text;
};

// Installs itself as the log hook for its lifetime; one at a time. Codec calls on several threads
// may log into it at once; read it once they have ended.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  const std::vector<LogEntry>& entries() const { return entries_; }
  // The texts logged at `level`, in order.
  std::vector<std::string> texts(int level = 0) const;
  void clear() { entries_.clear(); }

  void add(int level, std::string text) {
    std::lock_guard lock(mutex_);
    entries_.push_back({level, std::move(text)});
  }

 private:
  std::mutex mutex_;
  std::vector<LogEntry> entries_;
};

}  // namespace tarvo::test
