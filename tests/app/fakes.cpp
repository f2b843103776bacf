/*
 * Stands in for the serial port and for the card calls, so a test can script the answers and read
 * back what was done. Creating a FakeLink installs a port opener, and a matching open yields a
 * FakePort that works directly on the link's fields. Script, counters and events therefore live in
 * the link and carry over when a port is closed and opened again. The link has to outlive its
 * ports, since they hold a plain reference to it. FakeOps sits one level higher: it answers from
 * its own public fields and notes most calls by name, some with the port's current rate.
 */
#include "tests/app/fakes.h"

#include <cstring>

#include "core/console.h"
#include "micro/micro_pgm.h"
#include "tests/support/null_port.h"

namespace {

class FakePort : public NullPort {
public:
  explicit FakePort(FakeLink& link) : link_(link) { link_.open = true; }
  ~FakePort() override {
    link_.open = false;
    link_.Log("close");
  }
  bool SetTimeouts(const PortTimeouts& t) override {
    link_.timeoutMs = t.readConstant;
    link_.Log("timeout " + std::to_string(t.readConstant));
    return true;
  }
  bool GetLine(LineSettings& line) override {
    line.baud = link_.baud;
    return true;
  }
  bool SetLine(const LineSettings& line) override {
    // The counter is raised on each call, so the first SetLine passes even with a rate listed in
    // refusedBauds. From the second on, a listed rate returns false and leaves link_.baud as it
    // was. The counter belongs to the link, so opening a new port does not restart it.
    if (link_.setLines++ > 0 && link_.refusedBauds.count(line.baud)) {
      link_.Log("refused baud " + std::to_string(line.baud));
      return false;
    }
    link_.baud = line.baud;
    link_.Log("baud " + std::to_string(line.baud));
    return true;
  }
  int32_t WriteSome(const uint8_t* bytes, uint32_t n) override {
    ++link_.writes;
    link_.Log("write " + std::string(reinterpret_cast<const char*>(bytes), n));
    return static_cast<int32_t>(n);
  }
  int32_t ReadSome(uint8_t* buffer, uint32_t n) override {
    const size_t i = static_cast<size_t>(link_.readCalls++);
    // An index past the end falls back to the last entry: with reads {5, 0} the calls give 5, 0, 0
    // and so on. The list needs at least one entry, because size() - 1 wraps on an empty one.
    const int32_t want = link_.reads[i < link_.reads.size() ? i : link_.reads.size() - 1];
    // A negative entry becomes -1, a larger one is cut to the buffer: 10 scripted bytes with n = 4
    // give 4, and the other 6 are dropped, not kept for the next read.
    const int32_t got = want < 0 ? -1 : (static_cast<uint32_t>(want) < n ? want : int32_t(n));
    if (got > 0) std::memset(buffer, 'A', static_cast<size_t>(got));
    // A non-zero readMs is charged to any read, failed ones too. Otherwise an empty read costs the
    // time-out last set and the rest cost nothing. Sleeping before the log stamps the event with
    // the time the read ended.
    link_.clock.Sleep(link_.readMs ? link_.readMs : (got == 0 ? link_.timeoutMs : 0));
    link_.Log("read " + std::to_string(got));
    return got;
  }
  bool SetRts(bool on) override {
    link_.Log(std::string("rts ") + (on ? "1" : "0"));
    return true;
  }
  bool SetDtr(bool on) override {
    link_.Log(std::string("dtr ") + (on ? "1" : "0"));
    return true;
  }
  int BridgeWriteLatch(uint8_t mask, uint8_t latch) override {
    link_.Log("latch " + std::to_string(mask) + "/" + std::to_string(latch));
    return link_.latchResult;
  }
  int BridgePartNumber(uint8_t* partNumber) override {
    link_.Log("part");
    // On a scripted failure the caller's byte stays as it was.
    if (link_.partResult == 0) *partNumber = link_.part;
    return link_.partResult;
  }

private:
  FakeLink& link_;
};

}  // namespace

FakeLink::FakeLink(StepClock& c, std::string portName) : clock(c) {
  // The attempt is logged before the name is compared, so a refused open shows in the events too.
  // The comparison is exact, upper and lower case included.
  SetPortOpener([this, portName](const char* name) -> std::unique_ptr<PortBackend> {
    Log(std::string("open ") + name);
    if (portName != name) return nullptr;
    return std::make_unique<FakePort>(*this);
  });
}

// The opener holds this object's address, so it is taken out before the link goes away.
FakeLink::~FakeLink() { SetPortOpener(nullptr); }

void FakeLink::Log(const std::string& event) {
  events.push_back(event + " @" + std::to_string(clock.Elapsed()));
}

std::vector<std::string> FakeLink::Only(const std::string& prefix) const {
  std::vector<std::string> out;
  for (const auto& e : events) {
    // Matches at the start of the event only: "baud" finds "baud 9600 @0" but not "refused baud
    // 9600 @0".
    if (e.compare(0, prefix.size(), prefix) == 0) out.push_back(e);
  }
  return out;
}

namespace {
// Picks the scripted answer for a call and repeats the last one after that; values must not be
// empty. Returning by value lets it serve std::vector<bool> as well.
template <typename T>
T InTurn(const std::vector<T>& values, int index) {
  const size_t i = static_cast<size_t>(index);
  return values[i < values.size() ? i : values.size() - 1];
}
}  // namespace

std::string FakeOps::Baud() const { return port_ ? " @" + std::to_string(port_->BaudRate()) : ""; }

int FakeOps::IdentifyCard(int32_t* cardVersion, char* firmwareOut) {
  // Both outputs are filled whatever the result is, and the call shows in identifyCalls, not in
  // calls.
  const int result = InTurn(identifyResults, identifyCalls++);
  *cardVersion = 3;
  std::strcpy(firmwareOut, firmwareVersion.c_str());
  return result;
}

bool FakeOps::QueryVersions(char* m, char* d1, char* d5) {
  calls.push_back("QueryVersions");
  if (!versionsOk) return false;
  std::strcpy(m, micro.c_str());
  std::strcpy(d1, device1.c_str());
  std::strcpy(d5, device5.c_str());
  return true;
}

bool FakeOps::QueryFpgaVersion(char* f) {
  calls.push_back("QueryFpgaVersion");
  if (!fpgaOk) return false;
  std::strcpy(f, fpga.c_str());
  return true;
}

int32_t FakeOps::ProgramBootMode(const char* path, bool* written) {
  // The global flag is sampled at the moment of the call, so a test can tell whether it was set
  // before programming began.
  bootFlagAtProgram = MicroBootProgrammed;
  calls.push_back(std::string("ProgramBootMode ") + path + (MicroBootProgrammed ? " flag" : "") + Baud());
  // Reads the index without moving it; the return below raises it. Both answers thus belong to the
  // same call, and swapping the two lines would pair them wrongly.
  if (written) *written = InTurn(bootWritten, bootCalls_);
  return InTurn(bootResults, bootCalls_++);
}

bool FakeOps::SendBootHandOver() {
  calls.push_back("SendBootHandOver" + Baud());
  return handOverOk;
}

bool FakeOps::Programmer(const std::string& name, const std::string& args) {
  calls.push_back(name + " " + args);
  const std::string mark = "<" + name + " " + args + ">";
  ConsoleWrite(mark.c_str());
  // programOk = false fails all programmers, while failing picks single ones by name. The call is
  // recorded and printed before that, so failed ones show as well.
  return programOk && !failing.count(name);
}

bool FakeOps::UpdateMicro(const char* path) { return Programmer("UpdateMicro", path); }
bool FakeOps::ProgramDevice(uint16_t device, const char* path) {
  return Programmer("ProgramDevice", std::to_string(device) + " " + path);
}
bool FakeOps::ProgramFpga(const char* path) { return Programmer("ProgramFpga", path); }
bool FakeOps::ProgramEdid(const char* path) { return Programmer("ProgramEdid", path); }
int32_t FakeOps::VerifyDevice(int32_t device, const char* path, int32_t* mismatches) {
  // Used for the record and the console mark alone: its result is dropped, so programOk and
  // failing have no effect on a verify.
  Programmer("VerifyDevice", std::to_string(device) + " " + path);
  if (mismatches) *mismatches = verifyMismatches;
  return verifyResult;
}
bool FakeOps::ShowStatus() { return Programmer("ShowStatus", ""); }
bool FakeOps::UploadGamma(const char* path) { return Programmer("UploadGamma", path); }
bool FakeOps::RunRemoteScript(const char* path) { return Programmer("RunRemoteScript", path); }

std::string FakeOps::JudgeFile(uint8_t, const char* path) {
  const auto found = refusals.find(path);
  return found == refusals.end() ? std::string() : found->second;
}
