#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "journal/journal.h"
#include "journal/run_journal.h"
#include "tests/support/capture_console.h"
#include "tests/support/work_dir.h"

namespace {

const CardKey kCard = {"station-1", "0001", "1-1.2"};

JournalEntry Entry(const std::string& component, const std::string& file) {
  JournalEntry e;
  e.component = component;
  e.file = file;
  e.sha256 = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  e.begun = "2027-01-02T07:00:00Z";
  return e;
}

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    names.push_back(e.path().filename().string());
  return names;
}

}  // namespace

TEST(Journal, TextReadsBackAsWritten) {
  Journal j;
  j.card = {"bench pc", "-", "COM7"};
  j.entries.push_back(Entry("FPGA", "firmware dir/fpga v2.bin"));
  JournalEntry ended = Entry("EDID", "edid.bin");
  ended.ended = "2027-01-02T07:01:00Z";
  ended.outcome = "failed";
  j.entries.push_back(ended);
  Journal back;
  std::string why;
  ASSERT_TRUE(ParseJournal(JournalText(j), back, why)) << why;
  EXPECT_TRUE(back.card == j.card);
  ASSERT_EQ(2u, back.entries.size());
  EXPECT_EQ("firmware dir/fpga v2.bin", back.entries[0].file);
  EXPECT_EQ("", back.entries[0].ended);
  EXPECT_EQ("EDID", back.entries[1].component);
  EXPECT_EQ("2027-01-02T07:01:00Z", back.entries[1].ended);
  EXPECT_EQ("failed", back.entries[1].outcome);
}

TEST(Journal, ALineBreakInAValueCannotMakeAnEntryOfItsOwn) {
  Journal j;
  j.card = kCard;
  j.entries.push_back(Entry("device1", "a.bin\ncomponent Micro"));
  Journal back;
  std::string why;
  ASSERT_TRUE(ParseJournal(JournalText(j), back, why)) << why;
  ASSERT_EQ(1u, back.entries.size());
  EXPECT_EQ("a.bin?component Micro", back.entries[0].file);
}

TEST(Journal, TextsThatAreNoJournalAreRefusedWithTheirReason) {
  const std::string head = "updater journal 1\nhost h\nserial s\nlocation l\n";
  const struct {
    std::string text;
    std::string why;
  } cases[] = {
      {"", "it does not begin with \"updater journal 1\""},
      {"updater journal 2\nhost h\nserial s\nlocation l\n", "it does not begin with \"updater journal 1\""},
      {"updater journal 1\nhost h\nserial s\n", "it does not name its card"},
      {head + "component Micro\nfile m.mot\n", "an entry of Micro has no time"},
      {head + "component VGA\nbegun t\n", "line 5 is not understood"},
      {head + "file m.mot\n", "line 5 is not understood"},
      {head + "component FPGA\nbegun t\nsize 12\n", "line 7 is not understood"},
  };
  for (const auto& c : cases) {
    Journal j;
    std::string why;
    EXPECT_FALSE(ParseJournal(c.text, j, why)) << c.text;
    EXPECT_EQ(c.why, why) << c.text;
  }
}

TEST(Journal, WrittenInOneStepAndRemovedWhenNothingIsInFlight) {
  WorkDir dir;
  const std::string path = JournalPath(dir.Path(), kCard);
  Journal j;
  j.card = kCard;
  j.entries.push_back(Entry("Micro", "micro.mot"));
  std::string why;
  ASSERT_TRUE(WriteJournal(path, j, why)) << why;
  // No temporary file is left beside it.
  EXPECT_EQ(std::vector<std::string>{"updater-journal_station-1_0001_1-1.2.txt"}, FilesIn(dir.Path()));
  EXPECT_EQ(JournalText(j), dir.Read("updater-journal_station-1_0001_1-1.2.txt"));
  Journal back;
  EXPECT_EQ(JournalRead::Read, ReadJournal(path, kCard, back, why));
  ASSERT_EQ(1u, back.entries.size());
  EXPECT_EQ("micro.mot", back.entries[0].file);

  j.entries.clear();
  ASSERT_TRUE(WriteJournal(path, j, why)) << why;
  EXPECT_TRUE(FilesIn(dir.Path()).empty());
  EXPECT_EQ(JournalRead::Missing, ReadJournal(path, kCard, back, why));
  EXPECT_TRUE(back.entries.empty());
}

TEST(Journal, AFolderThatCannotBeWrittenIsSaid) {
  WorkDir dir;
  Journal j;
  j.card = kCard;
  j.entries.push_back(Entry("FPGA", "f.bin"));
  std::string why;
  EXPECT_FALSE(WriteJournal(JournalPath(dir.Path() + "/missing", kCard), j, why));
  EXPECT_EQ("No such file or directory", why);
}

TEST(Journal, EveryPartOfTheCardKeyIsInTheName) {
  // Stations sharing one folder, bridges sharing a factory serial, and parts whose
  // characters could run together: never one name for two cards.
  const std::vector<CardKey> cards = {
      {"station-1", "0001", "1-1.2"},
      {"station-2", "0001", "1-1.2"},
      {"station-1", "0001", "1-1.3"},
      {"station-1", "0002", "1-1.2"},
      {"a_b", "c", "d"},
      {"a", "b_c", "d"},
      {"a%5Fb", "c", "d"},
      {"a", "b", "c:d"},
      {"a", "b", "c/d"},
  };
  std::vector<std::string> names;
  for (const CardKey& c : cards) {
    const std::string path = JournalPath("", c);
    EXPECT_EQ(0u, path.rfind("./updater-journal_", 0)) << path;
    EXPECT_EQ(std::string::npos, path.find_first_of(":\\", 2)) << path;
    EXPECT_EQ(std::string::npos, path.find('/', 2)) << path;
    for (const std::string& other : names) EXPECT_NE(other, path);
    names.push_back(path);
  }
}

TEST(Journal, AJournalOfAnotherCardUnderThisName) {
  WorkDir dir;
  const std::string path = JournalPath(dir.Path(), kCard);
  Journal other;
  other.card = {"station-2", "0001", "1-1.2"};
  other.entries.push_back(Entry("EDID", "edid.bin"));
  std::string why;
  ASSERT_TRUE(WriteJournal(path, other, why));
  Journal j;
  EXPECT_EQ(JournalRead::Unreadable, ReadJournal(path, kCard, j, why));
  EXPECT_EQ("it names another card", why);
  EXPECT_TRUE(j.entries.empty());
}

TEST(RunJournal, ATransferInFlightThenItsEnd) {
  WorkDir dir;
  dir.Write("fpga.bin", "abc");
  RunJournal j;
  j.Open(dir.Path(), "COM7");
  EXPECT_FALSE(j.AnyUnfinished());
  std::string why;
  ASSERT_TRUE(j.Begin("FPGA", "fpga.bin", why)) << why;

  // What a run that stops here leaves for the next one.
  RunJournal next;
  next.Open(dir.Path(), "COM7");
  const JournalEntry* e = next.Unfinished("FPGA");
  ASSERT_NE(nullptr, e);
  EXPECT_EQ("fpga.bin", e->file);
  EXPECT_EQ("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", e->sha256);
  EXPECT_EQ("", e->ended);
  EXPECT_EQ(nullptr, next.Unfinished("EDID"));
  // Another port is another card.
  RunJournal otherPort;
  otherPort.Open(dir.Path(), "COM8");
  EXPECT_FALSE(otherPort.AnyUnfinished());

  ASSERT_TRUE(j.End("FPGA", false, why)) << why;
  next.Open(dir.Path(), "COM7");
  ASSERT_NE(nullptr, next.Unfinished("FPGA"));
  EXPECT_EQ("failed", next.Unfinished("FPGA")->outcome);
  EXPECT_NE("", next.Unfinished("FPGA")->ended);

  // Written again, and this time well: nothing is left.
  ASSERT_TRUE(next.Begin("FPGA", "fpga.bin", why)) << why;
  ASSERT_TRUE(next.End("FPGA", true, why)) << why;
  EXPECT_FALSE(next.AnyUnfinished());
  EXPECT_TRUE(FilesIn(dir.Path()) == std::vector<std::string>{"fpga.bin"});
}

TEST(RunJournal, EntriesOfOtherComponentsAreKept) {
  WorkDir dir;
  dir.Write("m.mot", "S0");
  dir.Write("e.bin", "e");
  RunJournal j;
  j.Open(dir.Path(), "COM7");
  std::string why;
  ASSERT_TRUE(j.Begin("Micro", "m.mot", why));
  ASSERT_TRUE(j.End("Micro", false, why));
  ASSERT_TRUE(j.Begin("EDID", "e.bin", why));
  ASSERT_TRUE(j.Settle("EDID", why));
  RunJournal next;
  next.Open(dir.Path(), "COM7");
  EXPECT_NE(nullptr, next.Unfinished("Micro"));
  EXPECT_EQ(nullptr, next.Unfinished("EDID"));
}

TEST(RunJournal, AnUnreadableJournalIsSaidInOneLineAndTakenAsMissing) {
  WorkDir dir;
  RunJournal probe;
  probe.Open(dir.Path(), "COM7");
  const std::string path = probe.Path();
  {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    std::fputs("garbage\n", f);
    std::fclose(f);
  }
  CaptureConsole console;
  RunJournal j;
  j.Open(dir.Path(), "COM7");
  EXPECT_FALSE(j.AnyUnfinished());
  EXPECT_EQ("The journal " + path +
                " cannot be read (it does not begin with \"updater journal 1\"): it is taken as missing.\n",
            console.err);
  EXPECT_EQ("", console.out);
  // The next transfer's entry replaces it.
  std::string why;
  ASSERT_TRUE(j.Begin("gamma", "g.csv", why)) << why;
  RunJournal next;
  next.Open(dir.Path(), "COM7");
  ASSERT_NE(nullptr, next.Unfinished("gamma"));
  EXPECT_EQ("-", next.Unfinished("gamma")->sha256);  // no such file to digest
}

TEST(RunJournal, BeginFailsWhenTheFolderCannotHoldIt) {
  WorkDir dir;
  RunJournal j;
  j.Open(dir.Path() + "/no-such-folder", "COM7");
  std::string why;
  EXPECT_FALSE(j.Begin("device5", "d5.bin", why));
  EXPECT_EQ("No such file or directory", why);
  EXPECT_FALSE(j.AnyUnfinished());
}
