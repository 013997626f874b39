// What `korlix driver allow GROUP --platform host` leaves behind: a copy of
// the running program that only root and the group may run, holding
// CAP_SYS_RAWIO and nothing more; and nothing at all where it fails.

#include "group_copy.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <grp.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace korlix::cli {
namespace {

// Reads the file in binary mode, so the comparison with /proc/self/exe below is byte for byte
// rather than line by line.
std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream whole;
  whole << in.rdbuf();
  return std::move(whole).str();
}

// Leaves out "." and "..", so an empty vector means an empty directory. A directory that cannot be
// opened also gives an empty list, which lets TearDown run after SetUp skipped with directory_
// still empty.
std::vector<std::string> names_in(const std::string& directory) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(directory.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(d);
  }
  return names;
}

class GroupCopy : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp stops the test body, but TearDown still runs, so it must cope with
    // directory_ never being set.
    if (::geteuid() != 0) GTEST_SKIP() << "making a copy with a capability is root's";
    std::array<char, 64> pattern{};
    // mkdtemp rewrites the trailing XXXXXX in place, so the pattern needs a writable buffer and
    // not a string literal.
    std::snprintf(pattern.data(), pattern.size(), "/var/tmp/korlix-group-copy-XXXXXX");
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    directory_ = pattern.data();
  }
  void TearDown() override {
    for (const std::string& name : names_in(directory_)) ::unlink((directory_ + "/" + name).c_str());
    // The guard stops an rmdir of an empty path when SetUp skipped before making the directory.
    if (!directory_.empty()) ::rmdir(directory_.c_str());
  }
  std::string directory_;
};

TEST_F(GroupCopy, OnlyRootAndTheGroupRunItAndItHoldsRawIoAlone) {
  const std::string path = directory_ + "/korlix-daemon";
  const std::string error = install_group_copy("daemon", path);
  // A filesystem that cannot hold file capabilities gives an error that names them, and the test
  // skips rather than fails.
  if (error.find("file capabilities") != std::string::npos) GTEST_SKIP() << error;
  ASSERT_EQ(error, "");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_gid, ::getgrnam("daemon")->gr_gid);
  // The 07777 mask drops the file type but keeps the setuid, setgid and sticky bits, so a stray
  // setuid would fail here. 0750 is rwx for root, r-x for the group and nothing for others.
  EXPECT_EQ(st.st_mode & 07777, 0750u) << "no setuid, nothing for others";
  EXPECT_EQ(contents(path), contents("/proc/self/exe"));

  vfs_cap_data caps{};
  // The attribute must be exactly the revision 2 size, which holds two 32-bit halves of each
  // capability set.
  ASSERT_EQ(::getxattr(path.c_str(), "security.capability", &caps, sizeof caps), XATTR_CAPS_SZ_2);
  EXPECT_EQ(caps.magic_etc, VFS_CAP_REVISION_2 | VFS_CAP_FLAGS_EFFECTIVE);
  // data[0] holds capabilities 0 to 31 and data[1] the upper ones, so these checks leave
  // CAP_SYS_RAWIO as the only bit set.
  EXPECT_EQ(caps.data[0].permitted, 1u << CAP_SYS_RAWIO);
  EXPECT_EQ(caps.data[0].inheritable, 0u);
  EXPECT_EQ(caps.data[1].permitted, 0u);
  EXPECT_EQ(names_in(directory_), std::vector<std::string>{"korlix-daemon"}) << "the new file took the copy's place";
}

TEST_F(GroupCopy, ARefusalLeavesNothingBehind) {
  struct Case {
    const char* group;
    std::string path;
    std::string says;
  } const cases[] = {
      {"no-such-group-here", directory_ + "/korlix-x", "no group named no-such-group-here"},
      {"daemon", directory_ + "/missing/korlix-x", "making " + directory_ + "/missing/korlix-x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.group);
    // Each refusal must name its cause and must also leave the directory empty. The second case
    // fails because the parent directory "missing" does not exist.
    EXPECT_NE(install_group_copy(c.group, c.path).find(c.says), std::string::npos);
    EXPECT_TRUE(names_in(directory_).empty());
  }
}

}  // namespace
}  // namespace korlix::cli
