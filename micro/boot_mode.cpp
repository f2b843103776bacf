// The Micro programmed from its boot ROM: the files judged first, then one dialogue.
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "core/console.h"
#include "micro/boot_dialogue.h"
#include "micro/micro_pgm.h"
#include "micro/srecord.h"

const char* const kBootKernelNames[3] = {"uGen7144.cde", "Genm7144.cde", "Genw7144.cde"};

// The micro kernel erases the flash: every kernel must be at hand before it goes out,
// a regular file with something in it (an empty file or a folder sends no kernel).
std::string JudgeBootKernel(const char* name) {
  std::error_code error;
  const std::string missing = std::string(name) + ": missing or unreadable";
  if (!std::filesystem::is_regular_file(name, error)) return missing;
  FILE* f = std::fopen(name, "rb");
  if (!f) return missing;
  uint8_t first = 0;
  const bool holdsData = std::fread(&first, 1, 1, f) == 1;
  std::fclose(f);
  return holdsData ? std::string() : std::string(name) + ": holds no data";
}

bool BootKernelsReadable() {
  for (const char* name : kBootKernelNames) {
    if (!JudgeBootKernel(name).empty()) return false;
  }
  return true;
}

void PrintKernelsMissing() { ConsoleWrite(kKernelsMissingText); }

int32_t MicroPgm::ProgramBootMode(const char* path, bool* written) {
  if (written) *written = false;
  // The micro kernel erases the flash: a file that cannot be written whole must
  // be refused while the card still holds its firmware.
  const MotCheck check = CheckMotFile(path);
  if (check.problem != MotProblem::None) {
    PrintMotProblem(check);
    return kBootDone;
  }
  if (!link_) return kBootDone;
  if (!BootKernelsReadable()) {
    PrintKernelsMissing();
    return kBootDone;
  }
  BootFields fields{link_, lastReadCount_, lastWriteCount_, blockReady_, retryUsed_, blockFill_, imageFill_};
  BootDialogue dialogue(*this, fields, path);
  const int32_t result = dialogue.Run();
  if (written) *written = dialogue.Written();
  return result;
}
