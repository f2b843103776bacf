// The box with the card's name and the versions, shown once the card is accepted.
#pragma once

// The card's name for a card type code 1 to 9; null for any other code.
const char* CardName(int cardType);
void PrintBanner(int cardType, const char* firmwareVersion);
