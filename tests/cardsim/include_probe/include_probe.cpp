// Built by the test of this folder, never by the build: it must fail on the
// second include.
#include "cardsim/card.h"
#include "link/lserie.h"
