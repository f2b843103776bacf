#include "config/card_models.h"

#include <cstring>
#include <string>

namespace {

const CardModel kCardModels[] = {
    {1, "DVI TO SDI", "#DEVTYPE DVITOSDI\r", nullptr, false, 0},
    {2, "DL-SDI TO DVI", "#DEVTYPE SDITODVI\r", nullptr, false, 0},
    {3, "SL-SDI TO DVI", "#DEVTYPE SL-SDITODVI\r", nullptr, false, 0},
    {4, "HDMI TO SDI", "#DEVTYPE HDMITOSDI\r", nullptr, false, 0},
    {5, "DL-SDI TO HDMI", "#DEVTYPE SDITOHDMI\r", nullptr, false, 0},
    {6, "SL-SDI TO HDMI", "#DEVTYPE SL-SDITOHDMI\r", nullptr, false, 0},
    {7, "HDMI TO 3G-SDI rev.3", "#DEVTYPE HDMITO3GSDI\n", "HDMITO3GSDI", true, 0},
    {8, "3G-SDI TO HDMI rev.3", "#DEVTYPE 3GSDITOHDMI\n", "3GSDITOHDMI", false, 1},
    {9, "3G-SDI TO HDMI rev.3", "#DEVTYPE SL-3GSDITOHDMI\n", "SL-3GSDITOHDMI", false, 1},
};

}  // namespace

const CardModel* FindCardModel(int code) {
  for (const CardModel& m : kCardModels) {
    if (m.code == code) return &m;
  }
  return nullptr;
}

const CardModel* CardModelOfAnswer(const char* answer) {
  if (!answer) return nullptr;
  for (const CardModel& m : kCardModels) {
    if (std::strcmp(answer, m.modelAnswer) == 0) return &m;
  }
  return nullptr;
}

const CardModel* CardModelOfIniName(const char* name) {
  if (!name) return nullptr;
  for (const CardModel& m : kCardModels) {
    if (m.iniName && std::strcmp(name, m.iniName) == 0) return &m;
  }
  return nullptr;
}

bool CardTakesEdid(int code) {
  const CardModel* m = FindCardModel(code);
  return m && m->edid;
}

bool SameCardGroup(int card, int configured) {
  if (card == configured) return true;
  const CardModel* a = FindCardModel(card);
  const CardModel* b = FindCardModel(configured);
  return a && b && a->group != 0 && a->group == b->group;
}

const char* KnownIniNames() {
  static const std::string names = [] {
    std::string out;
    size_t left = 0;
    for (const CardModel& m : kCardModels) left += m.iniName ? 1 : 0;
    for (const CardModel& m : kCardModels) {
      if (!m.iniName) continue;
      --left;
      out += m.iniName;
      if (left > 1) out += ", ";
      if (left == 1) out += " or ";
    }
    return out;
  }();
  return names.c_str();
}
