#pragma once

#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace quenmarta::logging_testing {

// Sets the local time zone for the life of the object.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    if (const char* old = getenv("TZ")) old_ = old, had_ = true;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (had_) {
      setenv("TZ", old_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::string old_;
  bool had_ = false;
};

// Central European time without the zone database.
inline constexpr const char* kCentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";

// A point in time from UTC calendar fields, with milliseconds.
inline std::chrono::system_clock::time_point Utc(int year, int month, int day, int hour, int minute,
                                                 int second, int millisecond = 0) {
  std::tm fields{};
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  return std::chrono::system_clock::from_time_t(timegm(&fields)) +
         std::chrono::milliseconds(millisecond);
}

// A clock the test moves by hand.
class ManualClock {
 public:
  explicit ManualClock(std::chrono::system_clock::time_point now) : now_(now) {}
  std::chrono::system_clock::time_point operator()() const { return now_; }
  void Set(std::chrono::system_clock::time_point now) { now_ = now; }
  void Advance(std::chrono::system_clock::duration by) { now_ += by; }

 private:
  std::chrono::system_clock::time_point now_;
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A C stream in memory that the test reads back.
class MemoryStream {
 public:
  MemoryStream() : stream_(tmpfile()) {}
  ~MemoryStream() { fclose(stream_); }
  MemoryStream(const MemoryStream&) = delete;
  MemoryStream& operator=(const MemoryStream&) = delete;
  FILE* get() const { return stream_; }
  std::string Text() const {
    fflush(stream_);
    const long end = ftell(stream_);
    std::string text(static_cast<std::size_t>(end), '\0');
    rewind(stream_);
    const std::size_t read = fread(text.data(), 1, text.size(), stream_);
    text.resize(read);
    fseek(stream_, 0, SEEK_END);
    return text;
  }

 private:
  FILE* stream_;
};

}  // namespace quenmarta::logging_testing
