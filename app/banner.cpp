#include "app/banner.h"

#include "config/card_models.h"
#include "core/console.h"
#include "updater_version.h"

namespace {

constexpr char kCarriageReturn = 13;

}  // namespace

const char* CardName(int cardType) {
  const CardModel* m = FindCardModel(cardType);
  return m ? m->bannerName : nullptr;
}

// Seven tabs put the right border at column 56; the CR then brings the left border
// and the text back to column 0, so both borders are drawn on one line.
void PrintBanner(int cardType, const char* firmwareVersion) {
  const char* name = CardName(cardType);
  ConsoleWrite("\n\n* * * * * * * * * * * * * * * * * * * * * * * * * * * * *\n");
  ConsolePrintf("\t\t\t\t\t\t\t*%c*\t\t\t%s\n", kCarriageReturn, name ? name : "");
  ConsoleWrite("*\t\t\t\t\t\t\t*\n");
  ConsolePrintf("\t\t\t\t\t\t\t*%c*\tUpdater Version   -> %s\n", kCarriageReturn, UPDATER_VERSION_TEXT);
  ConsoleWrite("*\t\t\t\t\t\t\t*\n");
  if (!firmwareVersion || firmwareVersion[0] == 'E') {
    ConsolePrintf("\t\t\t\t\t\t\t*%c*\tSoftware Version  -> Unknown\n", kCarriageReturn);
  } else {
    ConsolePrintf("\t\t\t\t\t\t\t*%c*\tSoftware Version   -> %s\n", kCarriageReturn, firmwareVersion);
  }
  ConsoleWrite("* * * * * * * * * * * * * * * * * * * * * * * * * * * * *\n");
}
