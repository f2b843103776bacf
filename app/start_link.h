// Link start-up and boot-state probe.
#pragma once
#include <cstddef>

struct Program;

bool ReadComPort(char* portName, size_t capacity);
bool CheckUsbBridge(Program& program);
// 0 failed, 1 firmware running, 2 just programmed in boot mode.
// `bootWritten`, when given, tells whether a boot-mode programming wrote the image.
int StartLink(Program& program, bool* bootWritten = nullptr);
