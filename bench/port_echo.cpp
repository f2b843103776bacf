// One round trip's host cost through the updater's own serial port, for each platform
// build (Updater.exe's port under wine): frames go out through LSerie and the answer
// comes back a byte at a time as the VXP transfers read it. The other end is
// `bench_echo --serve`, which answers every frame after a hold, as a card does.
//   bench_port_echo PORT [--trips=2000] [--hold-us=4000] [--frame=27] [--answer=9] [--bare]
// --bare times the least the platform can do instead: one plain write, then one read
// call that waits for the whole answer. Prints one JSON object, times beyond the hold.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/bare_port.h"
#include "link/lserie.h"

namespace {

struct Options {
  const char* port = nullptr;
  size_t trips = 2000;
  uint64_t holdUs = 4000;
  uint32_t frame = 27;
  uint32_t answer = 9;
  bool bare = false;
};

bool Parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (!std::strncmp(a, "--trips=", 8)) o.trips = std::strtoull(a + 8, nullptr, 10);
    else if (!std::strncmp(a, "--hold-us=", 10)) o.holdUs = std::strtoull(a + 10, nullptr, 10);
    else if (!std::strncmp(a, "--frame=", 8))
      o.frame = static_cast<uint32_t>(std::strtoul(a + 8, nullptr, 10));
    else if (!std::strncmp(a, "--answer=", 9))
      o.answer = static_cast<uint32_t>(std::strtoul(a + 9, nullptr, 10));
    else if (!std::strcmp(a, "--bare")) o.bare = true;
    else if (a[0] != '-' && !o.port) o.port = a;
    else return false;
  }
  return o.port && o.frame > 0 && o.frame <= 256 && o.answer > 0 && o.answer <= 256;
}

uint64_t NowUs() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

// The updater's path: a frame through LSerie, the answer announced and read a byte
// at a time.
class LinkTrip {
public:
  bool Open(const char* port) { return link_.Open8N1(port, 115200) && link_.SetTimeout(1000); }
  bool Trip(const uint8_t* frame, uint32_t frameBytes, uint8_t* answer, uint32_t answerBytes) {
    if (link_.Write(frameBytes, frame, 1) != static_cast<int32_t>(frameBytes)) return false;
    link_.ExpectAnswer(answerBytes);
    for (uint32_t i = 0; i < answerBytes; ++i)
      if (link_.Read(1, answer + i, 0) != 1) return false;
    return true;
  }

private:
  LSerie link_;
};

void Report(std::vector<uint64_t>& beyond, const Options& o) {
  uint64_t sum = 0;
  for (uint64_t us : beyond) sum += us;
  std::sort(beyond.begin(), beyond.end());
  std::printf(
      "{\"trips\": %zu, \"holdUs\": %llu, \"bare\": %s, \"meanUs\": %.1f, \"medianUs\": %llu, "
      "\"p90Us\": %llu}\n",
      beyond.size(), static_cast<unsigned long long>(o.holdUs), o.bare ? "true" : "false",
      static_cast<double>(sum) / static_cast<double>(beyond.size()),
      static_cast<unsigned long long>(beyond[beyond.size() / 2]),
      static_cast<unsigned long long>(beyond[beyond.size() * 9 / 10]));
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!Parse(argc, argv, o)) {
    std::fprintf(stderr,
                 "usage: bench_port_echo PORT [--trips=N] [--hold-us=N] [--frame=N] [--answer=N] [--bare]\n");
    return 2;
  }
  LinkTrip link;
  std::unique_ptr<BarePort> bare;
  if (o.bare ? !(bare = OpenBarePort(o.port)) : !link.Open(o.port)) {
    std::fprintf(stderr, "cannot open %s\n", o.port);
    return 1;
  }
  std::vector<uint8_t> frame(o.frame, 0x2a), answer(o.answer);
  std::vector<uint64_t> beyond;
  for (size_t i = 0; i < o.trips; ++i) {
    const uint64_t start = NowUs();
    const bool ok = bare ? bare->Trip(frame.data(), o.frame, answer.data(), o.answer)
                         : link.Trip(frame.data(), o.frame, answer.data(), o.answer);
    if (!ok) break;
    const uint64_t took = NowUs() - start;
    beyond.push_back(took > o.holdUs ? took - o.holdUs : 0);
  }
  if (beyond.empty()) return 1;
  Report(beyond, o);
  return 0;
}
