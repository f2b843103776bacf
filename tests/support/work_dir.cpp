#include "tests/support/work_dir.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fs = std::filesystem;

WorkDir::WorkDir() {
  static std::atomic<unsigned> counter{0};
  previous_ = fs::current_path().string();
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  fs::path p =
      fs::temp_directory_path() / ("updater-test-" + std::to_string(stamp) + "-" + std::to_string(counter++));
  fs::create_directories(p);
  path_ = p.string();
  fs::current_path(p);
}

WorkDir::~WorkDir() {
  std::error_code ec;
  fs::current_path(previous_, ec);
  fs::remove_all(path_, ec);
}

void WorkDir::Write(const std::string& name, const std::string& content) const {
  fs::path p = fs::path(path_) / name;
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary);
  f.write(content.data(), static_cast<std::streamsize>(content.size()));
}

void WorkDir::Write(const std::string& name, const std::vector<uint8_t>& content) const {
  Write(name, std::string(content.begin(), content.end()));
}

std::string WorkDir::Read(const std::string& name) const {
  std::ifstream f(fs::path(path_) / name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> WorkDir::ReadBytes(const std::string& name) const {
  const std::string s = Read(name);
  return std::vector<uint8_t>(s.begin(), s.end());
}

void WorkDir::MakeDir(const std::string& name) const { fs::create_directories(fs::path(path_) / name); }

std::vector<uint8_t> PatternBytes(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  uint32_t x = seed ? seed : 1;
  for (auto& b : v) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<uint8_t>(x);
  }
  return v;
}
