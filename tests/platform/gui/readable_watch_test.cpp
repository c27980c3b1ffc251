// The watch tells a reader whether its descriptor got something since a read last found it
// empty: the flag comes up for what comes after the reader's empty read (also when it came
// before the reader said so), stays up until the reader drains, and a stopped watch leaves
// nothing behind.
#include "platform/gui/readable_watch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace platform::gui {
namespace {

class Pipe {
 public:
  Pipe() { EXPECT_EQ(pipe2(m_fds, O_NONBLOCK | O_CLOEXEC), 0); }
  ~Pipe() {
    close(m_fds[0]);
    close(m_fds[1]);
  }
  int ReadEnd() const { return m_fds[0]; }
  void Put() {
    const char byte = 'x';
    EXPECT_EQ(write(m_fds[1], &byte, 1), 1);
  }
  // Reads all there is; answers how many bytes came.
  int Take() {
    char bytes[64];
    int taken = 0;
    ssize_t got = 0;
    while ((got = read(m_fds[0], bytes, sizeof bytes)) > 0) taken += static_cast<int>(got);
    return taken;
  }

 private:
  int m_fds[2] = {-1, -1};
};

// Whether the flag is up within two seconds (the watch's thread may be slow to run).
bool ComesUp(const ReadableWatch& watch) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!watch.Readable()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

TEST(ReadableWatch, TheFlagComesUpForEachWriteAfterADrainAndStaysUpUntilTheNext) {
  Pipe pipe;
  pipe.Put();  // before the watch: its first reader reads it
  ReadableWatch watch(pipe.ReadEnd());
  EXPECT_TRUE(watch.Readable());
  EXPECT_EQ(pipe.Take(), 1);
  watch.Drained();
  EXPECT_FALSE(watch.Readable());
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(watch.Readable());  // nothing came
  for (int i = 0; i < 50; ++i) {
    pipe.Put();
    ASSERT_TRUE(ComesUp(watch)) << "write " << i;
    // Up until the reader drains, even while it has not read yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(watch.Readable());
    EXPECT_EQ(pipe.Take(), 1);
    if (i % 2 == 1) {
      // Something comes after the empty read and before the reader says so: it is not lost.
      pipe.Put();
      watch.Drained();
      ASSERT_TRUE(ComesUp(watch)) << "write " << i << " after the empty read";
      EXPECT_EQ(pipe.Take(), 1);
    }
    watch.Drained();
    EXPECT_FALSE(watch.Readable());
  }
}

TEST(ReadableWatch, AReaderThatSawTheDescriptorReadableRaisesTheFlagAtOnce) {
  Pipe pipe;
  ReadableWatch watch(pipe.ReadEnd());
  watch.Drained();
  ASSERT_FALSE(watch.Readable());
  watch.MarkReadable();
  EXPECT_TRUE(watch.Readable());
  watch.Drained();
  EXPECT_FALSE(watch.Readable());
}

TEST(ReadableWatch, AWatchStopsWhetherItsThreadPollsOrWaitsForTheReader) {
  Pipe pipe;
  for (int i = 0; i < 20; ++i) {
    ReadableWatch polling(pipe.ReadEnd());
    polling.Drained();  // its thread polls the empty pipe
    pipe.Put();
    ReadableWatch waiting(pipe.ReadEnd());  // its thread waits for the reader
    ASSERT_TRUE(ComesUp(polling));
    pipe.Take();
  }
}

TEST(ReadableWatch, WithoutADescriptorTheReaderReadsAtEveryTurn) {
  ReadableWatch watch(-1);
  EXPECT_TRUE(watch.Readable());
  watch.Drained();
  EXPECT_TRUE(watch.Readable());
}

}  // namespace
}  // namespace platform::gui
