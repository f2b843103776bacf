#include "app/options.h"
#include "app/program.h"
#include "core/interrupt.h"

int main(int argc, char** argv) {
  InstallInterruptHandlers();
  static Program program;
  return RunCommandLine(program, argc, argv);
}
