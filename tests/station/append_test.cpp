// Appending records on Linux as the bench does it to a shared file: two
// programs at once never interleave inside a line and write the header once,
// and the cable's identity is the by-id link that leads to the port's device.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "platform/station.h"

namespace {

std::string TempFolder() {
  std::string t = testing::TempDir() + "append_XXXXXX";
  if (mkdtemp(&t[0]) == nullptr) return std::string();
  return t;
}

// Two processes append 300 lines each, of lengths that differ and cross the
// pipe and page sizes (up to 9 KB), to one CSV file: every line comes back
// whole, each once, after a single header.
TEST(AppendRecordLine, TwoProgramsNeverInterleave) {
  const std::string folder = TempFolder();
  ASSERT_FALSE(folder.empty());
  const std::string path = folder + "/shared.csv";
  const int kLines = 300;
  pid_t children[2];
  for (int p = 0; p < 2; ++p) {
    children[p] = fork();
    ASSERT_GE(children[p], 0);
    if (children[p] == 0) {
      for (int i = 0; i < kLines; ++i) {
        const size_t length = size_t(1 + (i * 977) % 9000);
        const std::string line = std::to_string(p) + ":" + std::to_string(i) + ":" +
                                 std::string(length, char('a' + p)) + "\n";
        if (!platform::AppendRecordLine(path, "header\n", line, nullptr)) _exit(1);
      }
      _exit(0);
    }
  }
  for (pid_t c : children) {
    int status = 0;
    ASSERT_EQ(waitpid(c, &status, 0), c);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::ifstream in(path);
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  EXPECT_EQ(line, "header");
  std::set<std::string> seen;
  while (std::getline(in, line)) {
    const size_t a = line.find(':'), b = line.find(':', a + 1);
    ASSERT_NE(b, std::string::npos) << line.substr(0, 40);
    const int p = std::atoi(line.c_str());
    const int i = std::atoi(line.c_str() + a + 1);
    const std::string body = line.substr(b + 1);
    EXPECT_TRUE(body == std::string(size_t(1 + (i * 977) % 9000), char('a' + p)))
        << "line " << p << ":" << i << " is not whole: " << body.size() << " bytes, " << body.substr(0, 12) << "..."
        << body.substr(body.size() > 12 ? body.size() - 12 : 0);
    EXPECT_TRUE(seen.insert(line.substr(0, b)).second) << "twice: " << line.substr(0, b);
  }
  EXPECT_EQ(seen.size(), size_t(2 * kLines));
}

TEST(AppendRecordLine, ARefusedFileIsSaid) {
  const std::string folder = TempFolder();
  ASSERT_FALSE(folder.empty());
  const std::string readOnly = folder + "/ro";
  ASSERT_EQ(mkdir(readOnly.c_str(), 0500), 0);
  std::string why;
  if (geteuid() != 0) {  // root writes anywhere
    EXPECT_FALSE(platform::AppendRecordLine(readOnly + "/r.jsonl", "", "{}\n", &why));
    EXPECT_NE(why.find("cannot open " + readOnly + "/r.jsonl: Permission denied"), std::string::npos) << why;
  }
  EXPECT_FALSE(platform::AppendRecordLine(folder, "", "{}\n", &why));
  EXPECT_NE(why.find("cannot open " + folder), std::string::npos) << why;
  std::ofstream(folder + "/file").put('\n');
  EXPECT_FALSE(platform::MakeRecordFolders(folder + "/file/sub", &why));
  EXPECT_EQ(why, folder + "/file is not a folder");
}

// A fake /dev/serial/by-id: links of adapters, one of them to the port's
// device (itself reached through a link, as a [Ports] entry may be).
TEST(CableIdentity, TheByIdLinkOfTheSameDevice) {
  const std::string folder = TempFolder();
  ASSERT_FALSE(folder.empty());
  const std::string dev = folder + "/ttyUSB1";
  std::ofstream(dev).put('\n');
  std::ofstream(folder + "/ttyUSB0").put('\n');
  const std::string byId = folder + "/by-id";
  ASSERT_EQ(mkdir(byId.c_str(), 0755), 0);
  ASSERT_EQ(symlink("../ttyUSB0", (byId + "/usb-Maker_Cable_AAAA-if00-port0").c_str()), 0);
  ASSERT_EQ(symlink("../ttyUSB1", (byId + "/usb-Maker_Cable_BBBB-if00-port0").c_str()), 0);
  ASSERT_EQ(symlink(dev.c_str(), (folder + "/radio").c_str()), 0);
  EXPECT_EQ(platform::LinkNameFor(byId, folder + "/radio"), "usb-Maker_Cable_BBBB-if00-port0");
  EXPECT_EQ(platform::LinkNameFor(byId, dev), "usb-Maker_Cable_BBBB-if00-port0");
  EXPECT_EQ(platform::LinkNameFor(byId, folder + "/missing"), "");
  EXPECT_EQ(platform::LinkNameFor(folder + "/no-by-id", dev), "");
}

}  // namespace
