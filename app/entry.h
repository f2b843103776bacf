// One run of the program: link start-up, identification, banner, one action, closing.
#pragma once
#include "app/program.h"

class CardOps;
class LSerie;

// argv[0] is the program's name. Returns the exit status.
int RunEntry(Program& program, int argc, const char* const* argv);
int RunEntry(LSerie& port, CardOps& ops, int argc, const char* const* argv);
