// The host's turnaround as the card records it, and the figures drawn from it.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "cardsim/turnarounds.h"
#include "tests/cardsim/card_fixture.h"

namespace {

using cardsim::Micros;
using cardsim::Turnarounds;

TEST(Turnarounds, FiguresOfATable) {
  Turnarounds t;
  for (const Micros us : std::initializer_list<Micros>{40, 10, 30, 20, 100, 25000}) t.Add(us);
  EXPECT_EQ(t.Count(), 5u);
  EXPECT_EQ(t.Pauses(), 1u);
  EXPECT_DOUBLE_EQ(t.MeanUs(), 40.0);
  EXPECT_EQ(t.PercentileUs(0.5), 30u);
  EXPECT_EQ(t.PercentileUs(0.9), 100u);
  EXPECT_EQ(t.PercentileUs(1.0), 100u);
  EXPECT_EQ(t.Json(),
            "{\"count\": 5, \"meanUs\": 40.0, \"medianUs\": 30, \"p90Us\": 100, \"p99Us\": 100, "
            "\"maxUs\": 100, \"pauses\": 1}");
}

TEST(Turnarounds, NoneRecorded) {
  EXPECT_EQ(Turnarounds().Json(),
            "{\"count\": 0, \"meanUs\": 0.0, \"medianUs\": 0, \"p90Us\": 0, \"p99Us\": 0, \"maxUs\": 0, "
            "\"pauses\": 0}");
}

// From the host's taking of an answer to its next bytes; bytes the host sends
// without having taken anything since are no turnaround.
TEST(Turnarounds, TheCardTimesTheHostFromItsLastTakenAnswer) {
  CardDriver d;
  d.Write("#DEVTYPE\r");
  ASSERT_FALSE(d.Read(cardsim::Ms(5)).empty());
  d.Wait(37);
  d.Write("#DEVTYPE\r");
  d.Wait(10);
  d.Write("#DEVTYPE\r");  // nothing taken in between
  ASSERT_FALSE(d.Read(cardsim::Ms(5)).empty());
  d.Wait(cardsim::Ms(30));
  d.Write("#DEVTYPE\r");
  const Turnarounds& t = d.card.State().link.turnarounds;
  EXPECT_EQ(t.Count(), 1u);
  EXPECT_EQ(t.PercentileUs(1.0), 37u);
  EXPECT_EQ(t.Pauses(), 1u);
}

}  // namespace
