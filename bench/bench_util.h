// Small helpers of the wall-clock scenarios: clocks, medians, a stream that drops what the
// workflows print, the configuration of a workflow run against the fakes, and the result
// line each scenario prints (one JSON object per line, read by the table printer).
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iostream>
#include <ostream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

#include "base/json_writer.h"

namespace orvandel::bench {

using Clock = std::chrono::steady_clock;

inline double MillisSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

inline double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

/// Counts and drops every byte written to it.
class NullBuffer : public std::streambuf {
 public:
  std::size_t bytes() const { return bytes_; }

 protected:
  int overflow(int c) override {
    ++bytes_;
    return c == traits_type::eof() ? 0 : c;
  }
  std::streamsize xsputn(const char*, std::streamsize n) override {
    bytes_ += static_cast<std::size_t>(n);
    return n;
  }

 private:
  std::size_t bytes_ = 0;
};

/// One result line: {"scenario": name, ...members in the order added}.
class ResultLine {
 public:
  explicit ResultLine(std::string_view scenario) {
    w_.BeginObject();
    w_.Key("scenario");
    w_.String(scenario);
  }
  ResultLine& Num(std::string_view key, double value) {
    w_.Key(key);
    w_.Double(value);
    return *this;
  }
  ResultLine& Int(std::string_view key, std::int64_t value) {
    w_.Key(key);
    w_.Int(value);
    return *this;
  }
  ResultLine& Str(std::string_view key, std::string_view value) {
    w_.Key(key);
    w_.String(value);
    return *this;
  }
  ResultLine& List(std::string_view key, const std::vector<double>& values) {
    w_.Key(key);
    w_.BeginArray();
    for (double v : values) w_.Double(v);
    w_.EndArray();
    return *this;
  }
  /// Prints the line on standard output.
  void Print() {
    w_.EndObject();
    std::cout << w_.Take() << std::endl;
  }

 private:
  json::Writer w_;
};

/// The certificate files made for the benchmarks at configure time (a test CA and a server
/// certificate for 127.0.0.1 signed by it).
inline std::string CertFile(const std::string& name) {
  return std::string(ORVANDEL_BENCH_CERT_DIR) + "/" + name;
}

/// Value of "--name VALUE" in the arguments, or the fallback.
inline std::string Flag(int argc, char** argv, std::string_view name, std::string fallback) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (argv[i] == name) return argv[i + 1];
  }
  return fallback;
}

inline bool HasFlag(int argc, char** argv, std::string_view name) {
  for (int i = 1; i < argc; ++i) {
    if (argv[i] == name) return true;
  }
  return false;
}

}  // namespace orvandel::bench
