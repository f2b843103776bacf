// Link start-up and boot-state probe.
#pragma once
#include <cstddef>

struct Program;
class CardOps;
class LSerie;

// `capacity` is the size of `portName`; a name longer than the port allows is refused.
bool ReadComPort(char* portName, size_t capacity);
bool CheckUsbBridge(Program& program);
bool CheckUsbBridge(LSerie& port);
// 0 failed, 1 firmware running, 2 just programmed in boot mode.
// `bootWritten`, when given, tells whether a boot-mode programming wrote the image.
int StartLink(Program& program, bool* bootWritten = nullptr);
int StartLink(LSerie& port, CardOps& ops, bool* bootWritten = nullptr);

// Look: the start-up writes nothing; a blank card is reported and left as it is,
// with the result kLinkBlank.
enum class LinkMode { Update, Look };
constexpr int kLinkBlank = 3;
int StartLink(LSerie& port, CardOps& ops, bool* bootWritten, LinkMode mode);
