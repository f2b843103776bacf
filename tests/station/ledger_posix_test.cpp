// Two processes appending to one ledger at once: every line whole, the header once.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "station/ledger.h"
#include "tests/support/work_dir.h"

// Each process writes 400 lines of a little over 3000 bytes under its own letter, then the parent
// reads the file back and checks it line by line.
TEST(LedgerPosix, TwoWritersNeverMixTheirLines) {
  WorkDir dir;
  const std::string path = dir.Path() + "/day.csv";
  const int kLines = 400;
  pid_t children[2];
  for (int w = 0; w < 2; ++w) {
    children[w] = fork();
    ASSERT_GE(children[w], 0);
    // The child leaves through _exit on both paths, so it does not return into the test runner,
    // runs no destructors and does not flush stdio buffers inherited from the parent. A failed
    // append can only reach the parent as exit status 1.
    if (children[w] == 0) {
      // Long lines, so that a write that was not one would show.
      const std::string body(3000, static_cast<char>('a' + w));
      std::string error;
      for (int i = 0; i < kLines; ++i) {
        if (!AppendToLedger(path, "header\n", std::to_string(w) + "," + std::to_string(i) + "," + body + "\n",
                            error))
          _exit(1);
      }
      _exit(0);
    }
  }
  // Both writers have ended before the file is read, so the count below is final.
  for (pid_t c : children) {
    int status = 0;
    ASSERT_EQ(c, waitpid(c, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::ifstream in(path);
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  EXPECT_EQ("header", line);
  // An absent key starts at 0, so a writer's first line must carry number 0, and a lost, repeated
  // or reordered line breaks the sequence. A second header would make std::stoi throw on the word
  // "header", which fails the test.
  std::map<int, int> next;
  int count = 0;
  while (std::getline(in, line)) {
    ++count;
    std::istringstream fields(line);
    std::string writer, number, body;
    std::getline(fields, writer, ',');
    std::getline(fields, number, ',');
    std::getline(fields, body);
    const int w = std::stoi(writer);
    ASSERT_TRUE(w == 0 || w == 1) << line.substr(0, 40);
    EXPECT_EQ(std::string(3000, static_cast<char>('a' + w)), body) << count;
    EXPECT_EQ(next[w]++, std::stoi(number));  // each writer's lines in its order
  }
  EXPECT_EQ(2 * kLines, count);
}

TEST(LedgerPosix, AFolderIsNoLedger) {
  WorkDir dir;
  std::string error;
  EXPECT_FALSE(AppendToLedger(dir.Path(), "h\n", "x\n", error));
  EXPECT_EQ("Is a directory", error);
}
