// The system's one serial port.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "link/port_backend.h"

class LSerie {
public:
  LSerie();
  virtual ~LSerie();
  LSerie(const LSerie&) = delete;
  LSerie& operator=(const LSerie&) = delete;

  bool Open(const char* portName, int32_t baud, int32_t byteSize, int32_t parity, float stopBits);
  bool Open8N1(const char* portName, int32_t baud);
  bool SetTimeout(uint32_t ms);
  bool SetBaudRate(uint32_t baud);
  int32_t Write(uint32_t count, const void* bytes, uint8_t all);
  // The end of a message: the bytes written so far are put on the wire now, so that a
  // write that fails shows as one rather than at the read of the answer. False then.
  bool Sent();
  // Write with the all flag, then Sent: the count written, or -1.
  int32_t Send(uint32_t count, const void* bytes);
  int32_t Read(uint32_t count, void* buffer, uint8_t all);
  // The answer to what was just written is at least `bytes` long (see PortBackend).
  void ExpectAnswer(uint32_t bytes);
  bool SetRts(uint8_t on);
  bool SetDtr(uint8_t on);
  void Close();
  // Puts on the wire what the port holds back of earlier writes (every open port does
  // so before the program waits).
  void FlushWrites();

  bool IsOpen() const { return port_ != nullptr; }
  // The port went away under the run (unplugged, hung up): every later call fails at once.
  bool Lost() const { return lost_; }
  const std::string& LostReason() const { return lostReason_; }
  const std::string& PortName() const { return name_; }
  // Lost, or the run was interrupted: calls on the port fail at once.
  bool Stopped() const;
  PortBackend* Backend() { return port_.get(); }
  uint32_t LastError();
  uint32_t BaudRate() const { return line_.baud; }
  // A transfer that expects the card to answer each of its steps: from here, the time
  // spent in reads that bring nothing adds up until a byte comes, and at the silence
  // limit the card counts as silent (CardSilent) until the watch ends. Pauses the
  // protocol asks for are no reads, so they do not count.
  void WatchSilence();
  void EndSilenceWatch();
  // The last watch ended because the card fell silent, or with the card quiet through
  // its last reads for kQuietEndMs and more (a transfer that gave up on quick retries).
  bool FellSilent() const { return fellSilent_ || silentMs_ >= kQuietEndMs; }
  static constexpr uint32_t kQuietEndMs = 1000;
  // The card sent something during the last watch.
  bool HeardInWatch() const { return heardInWatch_; }
  // Every byte a Write has handed to the port since the program started.
  uint64_t BytesWritten() const { return bytesWritten_; }

  static constexpr uint32_t kQueueSize = 8192;
  static constexpr size_t kMaxPortName = 23;
  // Write calls in a row that accept nothing before a Write with the all flag gives up.
  static constexpr int kMaxStalledWrites = 10;

private:
  // After a failed backend call: a port found gone stays lost until Close.
  void NoteFailure();
  // A failed read on a port that is still there waits out the rest of its time-out,
  // so readers that count a failure as silence do not spin.
  void WaitOutRead(uint32_t start);
  // One backend read that lets due console text out while it waits.
  int32_t ReadSome(uint8_t* buffer, uint32_t n, uint32_t start);
  void Register();
  void Unregister();
  void NoteHeard(int32_t received, uint32_t start);
  // A silence longer than a pause's countdown threshold shows, on a terminal's
  // standard error, the seconds left before the card is given up.
  void ShowSilenceLeft();
  void ClearSilenceNote();

  std::unique_ptr<PortBackend> port_;
  std::string name_;
  bool lost_ = false;
  std::string lostReason_;
  PortTimeouts timeouts_;
  LineSettings line_;
  uint32_t queueSize_ = kQueueSize;
  uint64_t bytesWritten_ = 0;
  bool watching_ = false;
  bool fellSilent_ = false;
  bool heardInWatch_ = false;
  uint32_t silentMs_ = 0;
  uint32_t silenceShown_ = 0;  // the seconds the silence's countdown shows; 0: none
};
