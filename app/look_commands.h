// INFO and PLAN: they look at the card and write nothing to it.
#pragma once

class CardOps;

// The card's versions, with the update check's version lines. Returns the exit status.
int RunInfo(CardOps& ops);
// After a look-only start-up found the card blank: PLAN names the Micro file the boot ROM
// would be given; INFO has nothing more to show. Returns the exit status.
int PlanBlankCard(const char* command);
