// The card's microcontroller: the "#" command channel and its users, and the
// flash programming through the boot ROM.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

class LSerie;

// Why UpdateMicro would refuse the image at `path` before touching the card (the file,
// its S-records whole, the three kernels), as it prints it; empty when it is accepted.
std::string JudgeMicroImage(const char* path);
// The three flash kernels, in the order they go out; read from the working directory.
extern const char* const kBootKernelNames[3];
// Why the kernel file could not go out, one line without a line end ("uGen7144.cde: holds
// no data"); empty when it can.
std::string JudgeBootKernel(const char* name);
// What is printed when one of them cannot be opened.
constexpr const char* kKernelsMissingText =
    "\nFile load error\n\nThe micro was not programmed, nothing was sent to the card.";

// What ProgramBootMode returns: the boot ROM never answered the synchronisation (a
// firmware may be running instead), or the dialogue ran to its end, well or not.
constexpr int32_t kBootNoSync = 55;
constexpr int32_t kBootDone = 1;

// Set immediately before each boot-mode programming; the planner then skips the Micro.
extern bool MicroBootProgrammed;

class MicroPgm {
public:
  explicit MicroPgm(LSerie* link);
  virtual ~MicroPgm();
  MicroPgm(const MicroPgm&) = delete;
  MicroPgm& operator=(const MicroPgm&) = delete;

  // --- command channel and its users (command_channel.cpp, identify.cpp, gamma.cpp, remote_script.cpp)
  static constexpr int kAnswerSize = 60;
  int SendCommand(const char* command, int32_t count, char* answer);
  int ReadAnswer(char* answer);
  int IdentifyCard(int32_t* cardVersion, char* firmwareVersion);
  bool QueryVersions(char* micro, char* device1, char* device5);
  bool QueryFpgaVersion(char* fpga);
  // One "#DEVTYPE" asked, printing nothing: true when the card answers it in time.
  bool CardAnswers();
  // True when the card answered "S".
  bool UploadGamma(const char* path);
  // True when the script ran to its end and every command was acknowledged.
  bool RunRemoteScript(const char* path);

  // --- flash programming (srecord.cpp, boot_mode.cpp, flash_write.cpp, update_micro.cpp)
  void ReadBlockRecord(FILE* file, uint8_t* block);
  void ReadImageRecord(FILE* file, uint8_t* image, uint32_t* total);
  // kBootNoSync or kBootDone. `written`, when given, tells whether the image reached
  // the flash completely.
  int32_t ProgramBootMode(const char* path, bool* written = nullptr);
  // The hand-over bytes CR "1" "$" "6", 500 ms apart; false when a write failed.
  bool SendBootHandOver();
  // True when the image was written.
  bool UpdateMicro(const char* path);

  LSerie* Link() { return link_; }

private:
  LSerie* link_;
  int32_t lastReadCount_ = 0;
  int32_t lastWriteCount_ = 0;
  int32_t blockReady_ = 0;
  uint8_t retryUsed_ = 0;
  uint32_t blockFill_ = 0;
  uint32_t imageFill_ = 0;
  uint8_t receive_[2048];
};
