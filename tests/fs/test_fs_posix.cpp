// What only the POSIX files show: the system's own message texts, and reads that a signal
// interrupts.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <tarvo/fs.hpp>
#include <thread>

#include "temp_dir.hpp"
#include "text_bytes.hpp"

namespace tarvo::fs {
namespace {

using test::TempDir;
using testing::bytes_of;
using testing::text_of;

TEST(PosixFsErrors, TheMessageIsTheSystemsOwn) {
  TempDir dir;
  auto file = File::open_read(dir / "missing");
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error(), std::error_code(ENOENT, std::system_category()));
  EXPECT_EQ(describe(file.error()), std::string(std::strerror(ENOENT)) + " (os error 2)");
}

void ignore_signal(int) {}

// A signal that lands while a read waits must not turn into a failure of the read.
TEST(PosixFsFile, ReadsRetryWhenASignalInterruptsThem) {
  TempDir dir;
  const auto fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct sigaction action {};
  struct sigaction previous {};
  action.sa_handler = ignore_signal;  // no SA_RESTART: the kernel reports EINTR to the reader
  sigaction(SIGUSR1, &action, &previous);

  auto reader = File::open(fifo, {.read = true, .write = true, .any_kind = true});  // does not wait for a peer
  ASSERT_TRUE(reader);
  const pthread_t waiting = pthread_self();
  std::thread interrupter([&] {
    for (int i = 0; i < 5; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      pthread_kill(waiting, SIGUSR1);
    }
    auto writer = File::open(fifo, {.write = true, .any_kind = true});
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer->write_all(bytes_of("data")));
  });
  std::byte out[4];
  auto got = reader->read_exact(out);
  interrupter.join();
  sigaction(SIGUSR1, &previous, nullptr);
  ASSERT_TRUE(got) << describe(got.error());
  EXPECT_EQ(text_of(out), "data");
}

}  // namespace
}  // namespace tarvo::fs
