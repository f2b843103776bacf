#include "station/out_folder.h"

#include <filesystem>

std::string InFolder(const std::string& dir, const std::string& name) {
  return (std::filesystem::path(dir) / name).string();
}

std::string FileStem(const std::string& port) {
  std::string out;
  for (char c : port) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_';
    out += plain ? c : '_';
  }
  while (!out.empty() && (out[0] == '_' || out[0] == '.')) out.erase(0, 1);
  return out.empty() ? "port" : out;
}
