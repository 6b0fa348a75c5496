#include "platform/single_instance.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/fixtures.h"

namespace fs = std::filesystem;
using platform::TInstanceChannel;
using platform::TInstanceRole;
using TReceive = TInstanceChannel::TReceive;

namespace {

std::string ChannelFolder(const std::string& name) {
  const std::string folder = testsupport::TempDir(name) + "/kestrova";
  EXPECT_TRUE(platform::PreparePrivateFolder(folder, geteuid()));
  return folder;
}

// What a crash leaves behind: a socket file nobody listens on.
void LeaveStaleSocket(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  path.copy(address.sun_path, sizeof(address.sun_path) - 1);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  close(fd);
}

}  // namespace

TEST(InstanceFolder, NameFromRuntimeFolderOrTmp) {
  struct Case {
    const char* runtime;
    uid_t uid;
    std::string expected;
  } cases[] = {
      {"/run/user/1000", 1000, "/run/user/1000/kestrova"},
      {"/run/user/1000/", 1000, "/run/user/1000/kestrova"},
      {nullptr, 1000, "/tmp/kestrova-1000"},
      {"", 7, "/tmp/kestrova-7"},
      {"relative/dir", 7, "/tmp/kestrova-7"},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::InstanceFolderName(c.runtime, c.uid), c.expected);
}

TEST(InstanceFolder, MadePrivateAndLinksRefused) {
  const std::string base = testsupport::TempDir("instance-folder");
  const std::string folder = base + "/made";
  ASSERT_TRUE(platform::PreparePrivateFolder(folder, geteuid()));
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);

  // An existing folder of ours that others may enter is closed up.
  const std::string open = base + "/open";
  fs::create_directory(open);
  chmod(open.c_str(), 0777);
  ASSERT_TRUE(platform::PreparePrivateFolder(open, geteuid()));
  EXPECT_EQ(fs::status(open).permissions() & fs::perms::all, fs::perms::owner_all);

  // A link planted in its place, or a folder of another owner, is never used.
  fs::create_directory_symlink(folder, base + "/link");
  EXPECT_FALSE(platform::PreparePrivateFolder(base + "/link", geteuid()));
  EXPECT_FALSE(platform::PreparePrivateFolder(folder, geteuid() + 1));
  std::ofstream(base + "/file") << "x";
  EXPECT_FALSE(platform::PreparePrivateFolder(base + "/file", geteuid()));
}

TEST(InstanceChannel, FirstThenLaterAndMessageInOrder) {
  const std::string folder = ChannelFolder("instance-roles");
  TInstanceChannel first;
  ASSERT_EQ(first.Open(folder), TInstanceRole::irFirst);
  TInstanceChannel second;
  EXPECT_EQ(second.Open(folder), TInstanceRole::irLater);
  EXPECT_FALSE(second.IsOpen());
  EXPECT_EQ(fs::status(TInstanceChannel::SocketPath(folder)).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  std::string message;
  EXPECT_EQ(first.ReceiveOne(message, 1000), TReceive::rcNone);
  ASSERT_TRUE(TInstanceChannel::Send(folder, "dsk_file /images/a.img", 2000));
  ASSERT_TRUE(TInstanceChannel::Send(folder, "", 2000));
  ASSERT_TRUE(TInstanceChannel::Send(folder, "path_C:\\Ünïcode", 2000));
  EXPECT_EQ(first.ReceiveOne(message, 1000), TReceive::rcMessage);
  EXPECT_EQ(message, "dsk_file /images/a.img");
  EXPECT_EQ(first.ReceiveOne(message, 1000), TReceive::rcMessage);
  EXPECT_EQ(message, "");
  EXPECT_EQ(first.ReceiveOne(message, 1000), TReceive::rcMessage);
  EXPECT_EQ(message, "path_C:\\Ünïcode");
  EXPECT_EQ(first.ReceiveOne(message, 1000), TReceive::rcNone);

  // Once the first instance closes, the next process is first again.
  first.Close();
  EXPECT_FALSE(fs::exists(TInstanceChannel::SocketPath(folder)));
  EXPECT_FALSE(TInstanceChannel::Send(folder, "x", 100));
  EXPECT_EQ(second.Open(folder), TInstanceRole::irFirst);
}

TEST(InstanceChannel, OverLongAndBrokenMessagesRefused) {
  const std::string folder = ChannelFolder("instance-long");
  TInstanceChannel first;
  ASSERT_EQ(first.Open(folder), TInstanceRole::irFirst);
  std::string message;

  const std::string largest(platform::kMaxCommandBytes, 'a');
  ASSERT_TRUE(TInstanceChannel::Send(folder, largest, 2000));
  EXPECT_EQ(first.ReceiveOne(message, 2000), TReceive::rcMessage);
  EXPECT_EQ(message.size(), platform::kMaxCommandBytes);

  // The sender refuses an over-long command itself; a peer that writes one anyway is refused too.
  EXPECT_FALSE(TInstanceChannel::Send(folder, largest + "a", 2000));
  {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    TInstanceChannel::SocketPath(folder).copy(address.sun_path, sizeof(address.sun_path) - 1);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    const std::string tooLong(platform::kMaxCommandBytes + 1, 'b');
    ASSERT_EQ(send(fd, tooLong.data(), tooLong.size(), MSG_NOSIGNAL), static_cast<ssize_t>(tooLong.size()));
    shutdown(fd, SHUT_WR);
    EXPECT_EQ(first.ReceiveOne(message, 2000), TReceive::rcRefused);
    EXPECT_EQ(message, "");
    close(fd);
  }
  // A NUL inside a message cannot be a command.
  ASSERT_TRUE(TInstanceChannel::Send(folder, std::string("dsk_file a\0b", 12), 2000));
  EXPECT_EQ(first.ReceiveOne(message, 2000), TReceive::rcRefused);
  // A peer that never finishes is given up after the time limit.
  {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    TInstanceChannel::SocketPath(folder).copy(address.sun_path, sizeof(address.sun_path) - 1);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(send(fd, "dsk_", 4, MSG_NOSIGNAL), 4);
    EXPECT_EQ(first.ReceiveOne(message, 50), TReceive::rcRefused);
    close(fd);
  }
  // The channel still serves the next peer.
  ASSERT_TRUE(TInstanceChannel::Send(folder, "path_x", 2000));
  EXPECT_EQ(first.ReceiveOne(message, 2000), TReceive::rcMessage);
  EXPECT_EQ(message, "path_x");
}

TEST(InstanceChannel, ForeignUserRefused) {
  const std::string folder = ChannelFolder("instance-uid");
  TInstanceChannel first;
  ASSERT_EQ(first.Open(folder), TInstanceRole::irFirst);
  // The peer credentials come from the kernel: our own uid is not the one the channel accepts.
  first.AllowedUid = geteuid() + 1;
  ASSERT_TRUE(TInstanceChannel::Send(folder, "dsk_file /etc/shadow", 2000));
  std::string message;
  EXPECT_EQ(first.ReceiveOne(message, 2000), TReceive::rcRefused);
  EXPECT_EQ(message, "");
  first.AllowedUid = geteuid();
  ASSERT_TRUE(TInstanceChannel::Send(folder, "path_y", 2000));
  EXPECT_EQ(first.ReceiveOne(message, 2000), TReceive::rcMessage);
  EXPECT_EQ(message, "path_y");
}

TEST(InstanceChannel, StaleSocketAfterCrashRecovered) {
  const std::string folder = ChannelFolder("instance-stale");
  LeaveStaleSocket(TInstanceChannel::SocketPath(folder));
  ASSERT_TRUE(fs::exists(TInstanceChannel::SocketPath(folder)));
  // Nobody listens on it, so a later instance could deliver nothing...
  EXPECT_FALSE(TInstanceChannel::Send(folder, "x", 100));
  // ...and as nobody holds the lock, the next start is the first instance and listens anew.
  TInstanceChannel first;
  ASSERT_EQ(first.Open(folder), TInstanceRole::irFirst);
  ASSERT_TRUE(TInstanceChannel::Send(folder, "dsk_file /a.img", 2000));
  std::string message;
  EXPECT_EQ(first.ReceiveOne(message, 2000), TReceive::rcMessage);
  EXPECT_EQ(message, "dsk_file /a.img");
}

TEST(InstanceChannel, UnusableFolderFails) {
  TInstanceChannel channel;
  EXPECT_EQ(channel.Open(testsupport::TempDir("instance-missing") + "/none/kestrova"), TInstanceRole::irFailed);
  // A path too long for a socket address.
  const std::string deep = ChannelFolder("instance-deep") + "/" + std::string(120, 'd');
  fs::create_directories(deep);
  EXPECT_EQ(channel.Open(deep), TInstanceRole::irFailed);
  EXPECT_FALSE(channel.IsOpen());
  EXPECT_FALSE(TInstanceChannel::Send(deep, "x", 100));
}
