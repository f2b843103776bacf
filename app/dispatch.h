// The command named on the command line.
#pragma once

class CardOps;

// Runs the command of argv[1] (and argv[2]); argc is at least 2. Returns the exit status.
int DispatchCommand(CardOps& ops, int argc, const char* const* argv);
// The usage message, as the dispatch prints it for an unknown command.
const char* UsageMessage();
// INFO and PLAN: commands that only look at the card, from the link start-up on.
bool IsLookCommand(const char* word);
