/*
 * Wraps another CardOps: a call goes to the inner object, and its outcome is copied into the
 * shared run facts before the caller gets it back. Component writes funnel through one routine
 * that takes the counters before and after the call, with the port's silence watch around the
 * transfer and a check for a stop around that. Verification runs either as a command of its own or
 * as the read-back of an update, which can turn a component already noted as ok into a failed one.
 */
#include "app/recording_ops.h"

#include "app/verdict.h"

#include "config/updater_ini.h"
#include "core/interrupt.h"
#include "core/tick.h"
#include "link/lserie.h"
#include "record/run_facts.h"

namespace {
// Stays set over later transfers until ForgetStoppedTransfer clears it.
bool g_stoppedInTransfer = false;

// Notes whether a stop came while `call` was writing to the card.
bool Writing(const std::function<bool()>& call) {
  // A stop already pending before the call did not come during this transfer, so it must not set
  // the flag.
  const bool stoppedBefore = InterruptRequested();
  const bool ok = call();
  if (!stoppedBefore && InterruptRequested()) g_stoppedInTransfer = true;
  return ok;
}
}  // namespace

bool StoppedInTransfer() { return g_stoppedInTransfer; }
void ForgetStoppedTransfer() { g_stoppedInTransfer = false; }

int RecordingOps::IdentifyCard(int32_t* cardVersion, char* firmwareVersion) {
  const int type = inner_.IdentifyCard(cardVersion, firmwareVersion);
  RunFacts& f = Facts();
  // Noted whatever type comes back; both output pointers are read here, so neither may be null.
  f.modelCode = type;
  f.cardVersion = *cardVersion;
  f.firmwareVersion = std::string(firmwareVersion);
  return type;
}

bool RecordingOps::QueryVersions(char* micro, char* device1, char* device5) {
  const bool ok = inner_.QueryVersions(micro, device1, device5);
  // After a failed query the buffers are not read, and the facts keep what they held.
  if (ok) {
    Facts().micro = std::string(micro);
    Facts().device1 = std::string(device1);
    Facts().device5 = std::string(device5);
  }
  return ok;
}

bool RecordingOps::QueryFpgaVersion(char* fpga) {
  const bool ok = inner_.QueryFpgaVersion(fpga);
  if (ok) Facts().fpga = std::string(fpga);
  return ok;
}

bool RecordingOps::Program(uint8_t number, const char* path, const std::function<bool()>& call) {
  NoteFile(path, ComponentKey(number));
  ComponentFacts& c = ComponentOf(number);
  // ProgramBootMode has already put "boot-rom" here, which must survive; an empty decision becomes
  // "write".
  if (c.decision.empty()) c.decision = "write";
  c.path = path;
  c.startTick = GetTick();
  // The port and retry counters run on across components, so only differences count: 1000 bytes
  // before and 5096 after give 4096 sent.
  const uint64_t bytes = port_.BytesWritten();
  const uint32_t retries = Facts().retriesSeen;
  FailureWatch failures;
  Facts().running = number;
  const bool ok = Writing([&] { return Watched(call); });
  Facts().running.reset();
  // The entry may have moved while the programmer ran: look it up again.
  ComponentFacts& done = ComponentOf(number);
  done.durationMs = GetTick() - *done.startTick;
  done.bytesSent = port_.BytesWritten() - bytes;
  done.retries = Facts().retriesSeen - retries;
  done.result = ok ? "ok" : "failed";
  // The first failed step is kept; later failures do not replace it.
  if (!ok && Facts().failedStep.empty()) Facts().failedStep = ComponentKey(number);
  // A stop outranks any message the programmer left, and silence is named only when there is no
  // such message.
  if (!ok && InterruptRequested()) {
    done.message = "interrupted";
  } else if (!ok) {
    done.message = failures.Last();
    if (done.message.empty() && port_.FellSilent()) done.message = "the card stopped answering";
  }
  return ok;
}

bool RecordingOps::Watched(const std::function<bool()>& call) {
  port_.WatchSilence();
  const bool ok = call();
  port_.EndSilenceWatch();
  return ok;
}

int32_t RecordingOps::ProgramBootMode(const char* path, bool* written) {
  int32_t result = 0;
  ComponentOf(kTargetMicro).decision = "boot-rom";
  Program(kTargetMicro, path, [&] {
    result = inner_.ProgramBootMode(path, written);
    // Success is judged by the written flag, while the caller still gets the inner call's own
    // code.
    return *written;
  });
  return result;
}

bool RecordingOps::UpdateMicro(const char* path) {
  return Program(kTargetMicro, path, [&] { return inner_.UpdateMicro(path); });
}

bool RecordingOps::ProgramDevice(uint16_t device, const char* path) {
  // Any device number other than 1 is booked as device 5.
  const uint8_t number = device == 1 ? kTargetDevice1 : kTargetDevice5;
  return Program(number, path, [&] { return inner_.ProgramDevice(device, path); });
}

bool RecordingOps::ProgramFpga(const char* path) {
  return Program(kTargetFpga, path, [&] { return inner_.ProgramFpga(path); });
}

bool RecordingOps::ProgramEdid(const char* path) {
  return Program(kTargetEdid, path, [&] { return inner_.ProgramEdid(path); });
}

int32_t RecordingOps::VerifyDevice(int32_t device, const char* path, int32_t* mismatches) {
  if (Facts().command) {
    NoteFile(path, "VERIFY");
    int32_t result = 0;
    Watched([&] {
      result = inner_.VerifyDevice(device, path, mismatches);
      return result == 0;
    });
    Facts().command->mismatches = *mismatches;
    return result;
  }
  // The update's read-back of the image it has just written: part of that component.
  const uint8_t number = device == 1 ? kTargetDevice1 : kTargetDevice5;
  int32_t result = 0;
  Facts().running = number;
  Watched([&] {
    result = inner_.VerifyDevice(device, path, mismatches);
    return result == 0;
  });
  Facts().running.reset();
  ComponentFacts& c = ComponentOf(number);
  c.readBack = ReadBackFacts{result == 0, *mismatches};
  // A read-back that returns 0 but counts 3 mismatches still fails the component, though the
  // caller gets 0.
  if (result != 0 || *mismatches != 0) {
    c.result = "failed";
    if (Facts().failedStep.empty()) Facts().failedStep = ComponentKey(number);
  }
  return result;
}

bool RecordingOps::UploadGamma(const char* path) {
  NoteFile(path, "GAMMA");
  return Writing([&] { return Watched([&] { return inner_.UploadGamma(path); }); });
}

bool RecordingOps::FellSilent() { return port_.FellSilent(); }

bool RecordingOps::ShowStatus() {
  return Watched([&] { return inner_.ShowStatus(); });
}

bool RecordingOps::RunRemoteScript(const char* path) {
  NoteFile(path, "REMOTE");
  // Unlike the gamma upload, the script runs without the silence watch.
  return Writing([&] { return inner_.RunRemoteScript(path); });
}

std::string RecordingOps::JudgeFile(uint8_t target, const char* path) {
  std::string refusal = inner_.JudgeFile(target, path);
  // The file is noted with an empty refusal too.
  NoteFile(path, ComponentKey(target), refusal);
  return refusal;
}
