// Built by the test of the same folder, never by the build: it must fail on the
// second include.
#include "cardsim/card.h"
#include "link/lserie.h"
