#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "link/lserie.h"
#include "link/serial_posix.h"
#include "tests/link/pty_fixture.h"
#include "tests/support/capture_console.h"

TEST(ComDevicePath, MapsComNumbersToUsbSerialDevices) {
  const struct {
    const char* name;
    const char* path;
  } cases[] = {
      {"COM1", "/dev/ttyUSB0"},
      {"COM7", "/dev/ttyUSB6"},
      {"COM10", "/dev/ttyUSB9"},
      {"COM256", "/dev/ttyUSB255"},
      {"COM0", ""},
      {"COM", ""},
      {"COM07", ""},
      {"COMX", ""},
      {"COM1A", ""},
      {"com1", ""},
      {"TTY1", ""},
      {"", ""},
      {"COM99999999999999", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.path, ComDevicePath(c.name)) << c.name;
  EXPECT_EQ("", ComDevicePath(nullptr));
}

TEST(ResolvePortPath, AnEntryInTheWorkingDirectoryComesFirst) {
  WorkDir dir;
  ASSERT_EQ(0, symlink("/dev/null", "COM3"));
  ASSERT_EQ(0, symlink("/dev/null", "CARD"));
  EXPECT_EQ("./COM3", ResolvePortPath("COM3"));
  EXPECT_EQ("./CARD", ResolvePortPath("CARD"));
  EXPECT_EQ("/dev/ttyUSB3", ResolvePortPath("COM4"));
  EXPECT_EQ("", ResolvePortPath("OTHER"));
  EXPECT_EQ("", ResolvePortPath("../COM3"));
  EXPECT_EQ("", ResolvePortPath(""));
}

TEST(PosixOpen, NamesThatLeadNowhereFail) {
  WorkDir dir;
  dir.Write("PLAIN", "not a tty");
  CaptureConsole console;
  for (const char* name : {"COM200", "NOPORT", "PLAIN", "/dev/null"}) {
    LSerie port;
    EXPECT_FALSE(port.Open8N1(name, 115200)) << name;
    EXPECT_FALSE(port.IsOpen()) << name;
  }
  EXPECT_EQ("", console.out);
  EXPECT_EQ("", console.err);
}

TEST(SerialPermissionHint, NamesTheDialoutGroup) {
  EXPECT_EQ(
      "\nNo permission to open ./COM7: serial devices belong to the group dialout; add the user to it "
      "(sudo usermod -aG dialout $USER) and log in again.\n",
      SerialPermissionHint("./COM7"));
}

// Root opens anything, so the refusal is shown by a child that runs as nobody.
TEST(PosixOpen, PermissionRefusalWritesTheHintOnStandardError) {
  WorkDir dir;
  dir.Write("COM7", "");
  ASSERT_EQ(0, chmod("COM7", 0));
  int pipeFds[2];
  ASSERT_EQ(0, pipe(pipeFds));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(pipeFds[0]);
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
    std::string report;
    {
      CaptureConsole console;
      LSerie port;
      report = port.Open8N1("COM7", 115200) ? "opened" : "refused";
      report += "|" + console.out + "|" + console.err;
    }
    if (write(pipeFds[1], report.data(), report.size()) < 0) _exit(4);
    _exit(0);
  }
  close(pipeFds[1]);
  std::string report;
  char buf[512];
  ssize_t k;
  while ((k = read(pipeFds[0], buf, sizeof buf)) > 0) report.append(buf, static_cast<size_t>(k));
  close(pipeFds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(0, WEXITSTATUS(status));
  EXPECT_EQ("refused||" + SerialPermissionHint("./COM7"), report);
}
