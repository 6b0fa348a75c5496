#pragma once
// Sets the process's time zone (TZ) for the life of the object and puts back what was there before.
#include <cstdlib>
#include <ctime>
#include <string>

class TScopedTimeZone {
 public:
  explicit TScopedTimeZone(const char* zone) {
    const char* tz = std::getenv("TZ");
    had_ = tz != nullptr;
    if (had_) saved_ = tz;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~TScopedTimeZone() {
    if (had_) setenv("TZ", saved_.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  TScopedTimeZone(const TScopedTimeZone&) = delete;
  TScopedTimeZone& operator=(const TScopedTimeZone&) = delete;

 private:
  bool had_ = false;
  std::string saved_;
};
