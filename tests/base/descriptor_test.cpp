// The library's own descriptors never take standard input, output or error.
#include <korlix/base/descriptor.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace korlix::base {
namespace {

// Closes `fd` for the test and puts the original back at the end.
class ClosedStream {
 public:
  explicit ClosedStream(int fd) : fd_(fd), saved_(::fcntl(fd, F_DUPFD_CLOEXEC, 10)) { ::close(fd_); }
  ~ClosedStream() {
    if (saved_ >= 0) {
      ::dup2(saved_, fd_);
      ::close(saved_);
    }
  }
  ClosedStream(const ClosedStream&) = delete;
  ClosedStream& operator=(const ClosedStream&) = delete;

 private:
  int fd_;
  int saved_;
};

TEST(Descriptor, AnOpenThatLandsOnAClosedStandardStreamIsMovedAbove) {
  for (const int stream : {0, 1, 2}) {
    SCOPED_TRACE(stream);
    int fd = -1;
    {
      const ClosedStream closed(stream);
      const int raw = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
      ASSERT_EQ(raw, stream) << "the lowest free descriptor";
      const Descriptor owned(raw);
      fd = owned.get();
      EXPECT_GT(fd, 2);
      // The stream's slot is free again and the copy closes on exec.
      EXPECT_EQ(::fcntl(stream, F_GETFD), -1);
      EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    }
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1) << "closed with its owner";
  }
}

TEST(Descriptor, LeavesOtherDescriptorsAndFailuresAlone) {
  const int raw = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GT(raw, 2);
  EXPECT_EQ(above_standard_streams(raw), raw);
  ::close(raw);
  EXPECT_EQ(above_standard_streams(-1), -1);
}

}  // namespace
}  // namespace korlix::base
