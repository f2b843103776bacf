#include "app/entry.h"
#include "link/interrupt.h"

int main(int argc, char** argv) {
  InstallInterruptHandlers();
  static Program program;
  return RunEntry(program, argc, argv);
}
