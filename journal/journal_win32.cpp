#include <windows.h>

#include "journal/journal.h"

unsigned long JournalProcessId() { return GetCurrentProcessId(); }

// MoveFileEx with MOVEFILE_WRITE_THROUGH returns once the rename is on the disk.
bool SyncFolder(const std::string&) { return true; }
