#pragma once
// A method-trace file's text as the wrapper tests compare it.

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace wrapper_test {

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The text with what changes from run to run replaced by "*".
inline std::string Normalised(std::string text) {
  static const std::regex varying(R"x((StartTime|Thread|Timestamp|ExecutionTime)="[^"]*")x");
  return std::regex_replace(text, varying, "$1=\"*\"");
}

}  // namespace wrapper_test
