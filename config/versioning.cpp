// Placeholder until version parsing lands.
#include "config/versioning.h"

bool Versioning::Parse(const char*) { return false; }
int Compare(const Versioning* left, const Versioning* right) { return (!left || !right) ? -2 : 0; }
