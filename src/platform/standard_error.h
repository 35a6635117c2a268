#pragma once

#include <string>

namespace vortane {

// Standard error: lines for whoever started the run, apart from the console.
class StandardError {
 public:
  virtual ~StandardError() = default;
  virtual void WriteLine(const std::string& line) = 0;
};

// The process's own standard error.
class ProcessStandardError : public StandardError {
 public:
  void WriteLine(const std::string& line) override;
  static ProcessStandardError& Instance();
};

}  // namespace vortane
