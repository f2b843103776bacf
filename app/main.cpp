#include "app/entry.h"

int main(int argc, char** argv) {
  static Program program;
  return RunEntry(program, argc, argv);
}
