#include <cstring>

#include "core/console.h"
#include "vxp/viper_pgm.h"

namespace {
struct BitLine {
  uint16_t mask;
  const char* set;
  const char* clear;
};

const BitLine kVideoSdram[] = {
    {0x01, "           SDRAM 1 Detected", "           SDRAM 1 Not Detected"},
    {0x08, "           SDRAM 4 Detected \n", "           SDRAM 4 Not Detected \n"},
    {0x02, "           SDRAM 2 Detected", "           SDRAM 2 Not Detected"},
    {0x10, "           SDRAM 5 Detected \n", "           SDRAM 5 Not Detected\n"},
    {0x04, "           SDRAM 3 Detected\n", "           SDRAM 3 Not Detected\n"},
};
const BitLine kOsdSdram[] = {
    {0x20, "           SDRAM 1 Detected", "           SDRAM 1 Not Detected"},
    {0x40, "           SDRAM 2 Detected \n", "           SDRAM 2 Not Detected\n"},
};
const BitLine kFlash[] = {
    {0x01, "           CS0 Detected", "           CS0 Not Detected"},
    {0x10, "           CS4 Detected\n", "           CS4 Not Detected\n"},
    {0x02, "           CS1 Detected", "           CS1 Not Detected"},
    {0x20, "           CS5 Detected\n", "           CS5 Not Detected\n"},
    {0x04, "           CS2 Detected", "           CS2 Not Detected"},
    {0x40, "               CS6 Detected\n", "               CS6 Not Detected\n"},
    {0x08, "           CS3 Detected", "           CS3 Not Detected"},
    {0x80, "               CS7 Detected \n", "               CS7 Not Detected\n"},
};
const BitLine kOsdCalibration[] = {
    {0x01, "           Byte 0 : Passed", "           Byte 0 : Not Passed"},
    {0x04, "            Byte 2 : Passed\n", "            Byte 2 : Not Passed\n"},
    {0x02, "           Byte 1 : Passed", "           Byte 1 : Not Passed"},
    {0x08, "            Byte 3 : Passed\n", "            Byte 3 : Not Passed\n"},
};
const BitLine kVideoCalibration[] = {
    {0x01, "           Byte 0 : Passed", "           Byte 0 : Not Passed"},
    {0x20, "            Byte 5 : Passed\n", "            Byte 5 : Not Passed\n"},
    {0x02, "           Byte 1 : Passed", "           Byte 1 : Not Passed"},
    {0x40, "            Byte 6 : Passed\n", "            Byte 6 : Not Passed\n"},
    {0x04, "           Byte 2 : Passed", "           Byte 2 : Not Passed"},
    {0x80, "            Byte 7 : Passed\n", "            Byte 7 : Not Passed\n"},
    {0x08, "           Byte 3 : Passed", "           Byte 3 : Not Passed"},
    {0x100, "            Byte 8 : Passed\n", "            Byte 8 : Not Passed\n"},
    {0x10, "           Byte 4 : Passed", "           Byte 4 : Not Passed"},
    {0x200, "            Byte 9 : Passed\n", "            Byte 9 : Not Passed\n"},
};

const char* const kOsdLoadTexts[] = {
    "OSD Load Table OK",
    "No load data table entry in configuration info",
    "Load table corrupted or absent",
    "Load table empty",
    "Load table too big",
    "Memory overflow",
    "Awaiting trigger of manual OSD bulk load",
};
const char* const kConfigTexts[] = {
    "Insystem program mode",
    "Configuration in progress",
    "Configuration complete",
    "Configuration error",
    "Firmware incompatible with device type",
};

template <size_t N>
void PrintBits(const BitLine (&lines)[N], uint16_t bits) {
  for (const BitLine& line : lines) ConsoleWrite((bits & line.mask) ? line.set : line.clear);
}

template <size_t N>
const char* TextOf(const char* const (&texts)[N], unsigned value) {
  return value < N ? texts[value] : "Error Unknown";
}

void PrintReport(const uint16_t* name, const uint16_t* status, uint16_t osdCal, uint16_t videoCal) {
  ConsoleWrite("\n/********** VXP STATUS ***********/ \n");
  char c[12];
  for (int i = 0; i < 6; ++i) {
    c[2 * i] = static_cast<char>(name[1 + i] >> 8);
    c[2 * i + 1] = static_cast<char>(name[1 + i] & 0xFF);
  }
  ConsolePrintf("\nDevice Name         -> %c%c%c%c%c%c%c%c%c%c%c%c", c[0], c[1], c[2], c[3], c[4], c[5], c[6],
                c[7], c[8], c[9], c[10], c[11]);
  ConsolePrintf("\nDevice Type         -> GF%x", status[2]);
  ConsoleWrite("\nOSD Load Status     -> ");
  ConsoleWrite(TextOf(kOsdLoadTexts, status[1] >> 8));
  ConsoleWrite("\nConfig Status       -> ");
  ConsoleWrite(TextOf(kConfigTexts, status[1] & 0xFF));
  const uint16_t memoryV = static_cast<uint16_t>((status[14] >> 8) & 0x7F);
  const uint16_t memoryF = static_cast<uint16_t>(status[14] & 0xFF);
  ConsoleWrite("\nMemory Devices      ->\n\r");
  ConsoleWrite("    Video Memory:  \n");
  PrintBits(kVideoSdram, memoryV);
  ConsoleWrite("    OSD Memory:  \n");
  PrintBits(kOsdSdram, memoryV);
  ConsoleWrite("    Flash Memory:  \n");
  PrintBits(kFlash, memoryF);
  ConsoleWrite("SDRAM Calibration   ->\n\r");
  ConsoleWrite("    OSD : \n");
  PrintBits(kOsdCalibration, static_cast<uint16_t>(osdCal & 0xFF));
  ConsoleWrite("    Video: \n");
  PrintBits(kVideoCalibration, videoCal);
  ConsoleWrite("\n/******** END OF VXP STATUS ********/ ");
  ConsoleWrite("\nPress Enter to refresh or 'Q' to quit ");
}

bool IsQuit(int key) { return key == 'Q' || key == 'q' || key == -1; }
}  // namespace

// Each answer array holds kMaxWords words; false when a query was not accepted.
bool ViperPgm::QueryStatus(uint16_t* name, uint16_t* status, uint16_t* osdCal, uint16_t* videoCal) {
  struct Query {
    uint16_t words[3];
    uint16_t* answer;
  } queries[] = {
      {{kGetDeviceName, 0x0000, 0}, name},
      {{kGetDeviceStatus, 0x0000, 0}, status},
      {{kGetCalibration, 0x005E, 0x0B06}, osdCal},
      {{kGetCalibration, 0x007C, 0x0005}, videoCal},
  };
  bool answered = true;
  for (Query& q : queries) {
    uint16_t message[kMaxWords] = {q.words[0], q.words[1], q.words[2]};
    std::memset(q.answer, 0, kMaxWords * sizeof q.answer[0]);
    if (!SendISP(message, q.answer, 0)) answered = false;
  }
  return answered;
}

bool ViperPgm::ShowStatus() {
  bool answered = true;
  for (;;) {
    uint16_t name[kMaxWords], status[kMaxWords], osdCal[kMaxWords], videoCal[kMaxWords];
    if (!QueryStatus(name, status, osdCal, videoCal)) answered = false;
    PrintReport(name, status, osdCal[3], videoCal[3]);
    if (IsQuit(ReadKey())) return answered;
  }
}
