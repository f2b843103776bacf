// The package checked without a card: Updater.ini and every file an update would write,
// one line per finding, one verdict per component.
#pragma once

// Prints the report on standard output; touches no port. 0 when nothing is wrong, else 1.
int RunPackageCheck();
