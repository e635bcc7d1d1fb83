// The whole reads and writes: every byte goes through however the kernel
// cuts the calls (short writes, calls a signal interrupts), a read a signal
// is to stop ends with EINTR, and a failing call gives its errno.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "base/ReadWriteAll.h"
#include "base/UniqueFd.h"

namespace zivolo {
namespace {

std::atomic<int> signalsTaken{0};

void CountSignal(int) {
  signalsTaken.fetch_add(1);
}

// SIGUSR1 taken without SA_RESTART while it lives, so that a blocked read or
// write it reaches returns early, as a stop signal's does in zivolo-render.
class InterruptingSignal {
 public:
  InterruptingSignal() {
    struct sigaction action {};
    action.sa_handler = CountSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    EXPECT_EQ(::sigaction(SIGUSR1, &action, &old_), 0);
    signalsTaken = 0;
  }
  ~InterruptingSignal() { ::sigaction(SIGUSR1, &old_, nullptr); }
  InterruptingSignal(const InterruptingSignal&) = delete;
  InterruptingSignal& operator=(const InterruptingSignal&) = delete;

 private:
  struct sigaction old_ {};
};

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

Pipe MakePipe() {
  int fds[2] = {-1, -1};
  EXPECT_EQ(::pipe(fds), 0);
  return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// Bytes that show a piece lost, doubled or out of place.
std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) % 256);
  return bytes;
}

TEST(WriteAll, EveryByteGoesThroughWritesASignalCutsShort) {
  InterruptingSignal signal;
  Pipe pipe = MakePipe();
  // Far more than a pipe holds: the write blocks again and again on a full
  // pipe. Of two signals that reach it there, the first cuts the call short
  // after the bytes it wrote, the second finds the next call with none
  // written (EINTR).
  const std::string sent = Pattern(1 << 20);
  std::atomic<int> result{-1};
  std::thread writer([&] {
    result = WriteAll(pipe.write.Get(), sent);
    pipe.write.Reset();
  });
  std::string received;
  char buffer[64 * 1024];
  ssize_t got = 0;
  while ((got = ::read(pipe.read.Get(), buffer, sizeof buffer)) != 0) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      ADD_FAILURE() << std::strerror(errno);
      break;
    }
    received.append(buffer, static_cast<std::size_t>(got));
    for (int i = 0; i < 2 && result == -1; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ::pthread_kill(writer.native_handle(), SIGUSR1);
    }
  }
  writer.join();
  ASSERT_GT(signalsTaken.load(), 0) << "no signal reached the writer: the test shows nothing";
  EXPECT_EQ(result.load(), 0);
  EXPECT_EQ(received.size(), sent.size());
  EXPECT_TRUE(received == sent) << "the bytes differ";
}

TEST(WriteAll, AFailedWriteGivesItsErrno) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction old {};
  ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &old), 0);
  Pipe pipe = MakePipe();
  pipe.read.Reset();
  EXPECT_EQ(WriteAll(pipe.write.Get(), "x"), EPIPE);
  ::sigaction(SIGPIPE, &old, nullptr);
}

TEST(ReadAll, EveryByteComesThroughReadsASignalCutsShort) {
  InterruptingSignal signal;
  Pipe pipe = MakePipe();
  std::string received;
  std::atomic<int> result{-1};
  std::thread reader([&] {
    result = ReadAll(pipe.read.Get(), 4096, [&](std::string_view piece) {
      received.append(piece);
      return true;
    });
  });
  // The reader waits on an empty pipe nearly all the time: most signals
  // reach it inside a read.
  const std::string sent = Pattern(200);
  for (const char byte : sent) {
    ::pthread_kill(reader.native_handle(), SIGUSR1);
    std::this_thread::sleep_for(std::chrono::microseconds(500));
    EXPECT_EQ(::write(pipe.write.Get(), &byte, 1), 1);
  }
  pipe.write.Reset();
  reader.join();
  ASSERT_GT(signalsTaken.load(), 0) << "no signal reached the reader: the test shows nothing";
  EXPECT_EQ(result.load(), 0);
  EXPECT_TRUE(received == sent) << received.size() << " bytes of " << sent.size();
}

TEST(ReadAll, ASignalTheCallerTakesForAStopEndsTheReadWithEintr) {
  InterruptingSignal signal;
  Pipe pipe = MakePipe();
  std::string received;
  std::atomic<std::size_t> receivedSize{0};
  std::atomic<bool> stopAsked{false};
  std::atomic<int> result{-1};
  std::thread reader([&] {
    result = ReadAll(pipe.read.Get(), 4096,
                     [&](std::string_view piece) {
                       received.append(piece);
                       receivedSize = received.size();
                       return true;
                     },
                     {.offset = std::nullopt, .interrupted = [&] { return stopAsked.load(); }});
  });
  // Signals before the stop is asked for are read past.
  for (int i = 0; i < 20; ++i) {
    ::pthread_kill(reader.native_handle(), SIGUSR1);
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  EXPECT_EQ(::write(pipe.write.Get(), "abc", 3), 3);
  // Once the reader has the bytes, so that the stop cannot come before them.
  while (receivedSize < 3 && result == -1) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  stopAsked = true;
  // The pipe stays open: only the stop can end this read. A reader that
  // does not stop is let go by the pipe's end, after a while, and fails.
  for (int i = 0; i < 2000 && result == -1; ++i) {
    ::pthread_kill(reader.native_handle(), SIGUSR1);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  pipe.write.Reset();
  reader.join();
  EXPECT_EQ(result.load(), EINTR);
  EXPECT_EQ(received, "abc");
}

TEST(ReadAll, FromAnOffsetInWholeChunksUntilTakeHasEnough) {
  const UniqueFd file(::memfd_create("base-tests", MFD_CLOEXEC));
  ASSERT_TRUE(file.IsOpen());
  ASSERT_EQ(WriteAll(file.Get(), "0123456789"), 0);
  ASSERT_EQ(::lseek(file.Get(), 3, SEEK_SET), 3);
  struct Case {
    std::optional<off_t> offset;
    std::size_t enough;  // bytes after which take says it has enough
    std::string pieces;  // what take is handed, pieces split by '|'
    off_t positionAfter;
  };
  const Case cases[] = {
      {5, 100, "56|78|9|", 3},                 // pread: the position stays at 3
      {5, 3, "56|78|", 3},                     // stops once take has enough
      {std::nullopt, 100, "34|56|78|9|", 10},  // read: from the position on
  };
  for (const Case& row : cases) {
    ASSERT_EQ(::lseek(file.Get(), 3, SEEK_SET), 3);
    std::string pieces;
    std::size_t taken = 0;
    const int result = ReadAll(file.Get(), 2,
                               [&](std::string_view piece) {
                                 pieces += std::string(piece) + "|";
                                 taken += piece.size();
                                 return taken < row.enough;
                               },
                               {.offset = row.offset, .interrupted = {}});
    EXPECT_EQ(result, 0);
    EXPECT_EQ(pieces, row.pieces);
    EXPECT_EQ(::lseek(file.Get(), 0, SEEK_CUR), row.positionAfter);
  }
}

TEST(ReadAll, AFailedReadGivesItsErrno) {
  Pipe pipe = MakePipe();
  EXPECT_EQ(ReadAll(pipe.write.Get(), 16, [](std::string_view) { return true; }), EBADF);
}

}  // namespace
}  // namespace zivolo
