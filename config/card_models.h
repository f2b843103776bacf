// The card models the program knows, and the codes that stand where no model is known.
// Protocol code asks this table for a model's facts rather than testing model numbers.
#pragma once

// Card codes that name no model.
constexpr int kCardNoCommunication = 20;
constexpr int kCardOldFirmware = 21;
constexpr int kCardUnknown = 99;

struct CardModel {
  int code;                 // 1 to 9, as the card and Updater.ini mean it
  const char* bannerName;   // as the banner shows it
  const char* modelAnswer;  // the whole "#DEVTYPE" answer, its terminator included
  const char* iniName;      // the [Hardware] "Card Type" (blanks removed, upper case), or null
  bool edid;                // takes an EDID image
  int group;                // models of one group stand in for each other; 0: none
};

// The model of `code`, or null.
const CardModel* FindCardModel(int code);
// The model whose "#DEVTYPE" answer `answer` is, to the letter; null for none.
const CardModel* CardModelOfAnswer(const char* answer);
// The model that the Card Type `name` (blanks removed, upper case) selects; null for none.
const CardModel* CardModelOfIniName(const char* name);
// The model of `code` takes an EDID image.
bool CardTakesEdid(int code);
// The card may be updated with the package written for `configured`.
bool SameCardGroup(int card, int configured);
// The Card Type names the program knows, as "A, B or C".
const char* KnownIniNames();
