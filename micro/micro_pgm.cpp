#include "micro/micro_pgm.h"

bool MicroBootProgrammed = false;

MicroPgm::MicroPgm(LSerie* link) : link_(link) {}

MicroPgm::~MicroPgm() { link_ = nullptr; }
