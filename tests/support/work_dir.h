// A fresh scratch directory that is the working directory for its lifetime.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class WorkDir {
public:
  WorkDir();
  ~WorkDir();  // back to the previous directory, scratch removed
  WorkDir(const WorkDir&) = delete;
  WorkDir& operator=(const WorkDir&) = delete;

  void Write(const std::string& name, const std::string& content) const;
  void Write(const std::string& name, const std::vector<uint8_t>& content) const;
  std::string Read(const std::string& name) const;
  std::vector<uint8_t> ReadBytes(const std::string& name) const;
  void MakeDir(const std::string& name) const;
  const std::string& Path() const { return path_; }

private:
  std::string path_;
  std::string previous_;
};

// Deterministic bytes for images and bitstreams.
std::vector<uint8_t> PatternBytes(size_t n, uint32_t seed = 1);
