// Helpers of bench/backlog.sh: builds realistic station directories and measures one run of a
// program in one.
//
//   vantora_backlog store DIR CODE COUNT FIRST STEP
//       writes DIR/Vantora-CODE.ini holding COUNT readings, newest first, dated FIRST,
//       FIRST+STEP, ... minutes after 2019-01-01 00:00
//   vantora_backlog files DIR CODE COUNT FIRST STEP EXT
//       writes COUNT observation files DIR/CODE-ObservationsYYYYMMDDhhmm.EXT dated likewise
//   vantora_backlog pending DIR CODE
//       writes DIR/CODE-kelpending.txt
//   vantora_backlog measure DIR PROGRAM ARGS...
//       runs PROGRAM in DIR with its output to /dev/null and prints
//       "{wall seconds} {peak resident KiB} {exit status}"
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "vantora_backlog: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

// The calendar fields of a time given in minutes after 2019-01-01 00:00.
std::tm calendar(long minutes) {
  const std::time_t seconds = 1546300800 + minutes * 60;
  std::tm fields{};
  gmtime_r(&seconds, &fields);
  return fields;
}

// An observation line dated minutes after the start; the values wander like a real station's,
// with the gaps ("nil") such stations have.
std::string observation_line(long minutes) {
  const std::tm t = calendar(minutes);
  char date[64];
  std::snprintf(date, sizeof date, "%04d-%02d-%02d %02d:%02d", t.tm_year + 1900, t.tm_mon + 1,
                t.tm_mday, t.tm_hour, t.tm_min);
  const long n = minutes / 5;
  static const char* const kConditions[] = {"\"Mainly Sunny\"", "\"Partly Cloudy\"",
                                            "\"Mostly Cloudy\"", "\"Light Rain\"", "\"Snow\""};
  const int temperature = static_cast<int>((n * 37) % 450) - 150;
  const int humidity = 40 + static_cast<int>((n * 13) % 60);
  const int wind = static_cast<int>((n * 7) % 70);
  const bool gap = n % 17 == 0;
  char line[256];
  std::snprintf(line, sizeof line, "%s,%s,%s,%d,%c,%d,%s,24,%d,%d,%s,nil,nil,3,0,%d,mm", date,
                kConditions[n % 5], gap ? "nil" : std::to_string(temperature).c_str(),
                1000 + static_cast<int>(n % 30), "RFS"[n % 3], temperature - 40,
                gap ? "nil" : std::to_string(humidity).c_str(), static_cast<int>((n * 10) % 360),
                wind, wind > 40 ? std::to_string(wind + 15).c_str() : "nil",
                static_cast<int>(n % 61));
  return line;
}

void write_file(const std::string& name, const std::string& content) {
  std::FILE* file = std::fopen(name.c_str(), "w");
  if (file == nullptr || std::fwrite(content.data(), 1, content.size(), file) != content.size() ||
      std::fclose(file) != 0)
    die("cannot write " + name);
}

int store(const std::string& dir, const std::string& code, long count, long first, long step) {
  std::string content = std::to_string(count) + "\n";
  for (long i = count - 1; i >= 0; --i)
    content += observation_line(first + i * step) + "\n";
  write_file(dir + "/Vantora-" + code + ".ini", content);
  return 0;
}

int files(const std::string& dir, const std::string& code, long count, long first, long step,
          const std::string& ext) {
  for (long i = 0; i < count; ++i) {
    const long minutes = first + i * step;
    const std::tm t = calendar(minutes);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1,
                  t.tm_mday, t.tm_hour, t.tm_min);
    write_file(dir + "/" + code + "-Observations" + stamp + "." + ext,
               observation_line(minutes) + "\n");
  }
  return 0;
}

int pending(const std::string& dir, const std::string& code) {
  write_file(dir + "/" + code + "-kelpending.txt",
             "\"\",nil,nil,nil,nil,nil,15,nil,nil,nil,nil,nil,nil,2,nil,mm\n");
  return 0;
}

int measure(const std::string& dir, char** argv) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child < 0)
    die("cannot fork");
  if (child == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    if (null < 0 || ::dup2(null, 1) < 0 || ::chdir(dir.c_str()) != 0)
      _exit(127);
    ::execv(argv[0], argv);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (::wait4(child, &status, 0, &usage) != child)
    die("cannot wait");
  const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
  std::printf("%.6f %ld %d\n", wall.count(), usage.ru_maxrss,
              WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "store" && argc == 7)
    return store(argv[2], argv[3], std::atol(argv[4]), std::atol(argv[5]), std::atol(argv[6]));
  if (command == "files" && argc == 8)
    return files(argv[2], argv[3], std::atol(argv[4]), std::atol(argv[5]), std::atol(argv[6]),
                 argv[7]);
  if (command == "pending" && argc == 4)
    return pending(argv[2], argv[3]);
  if (command == "measure" && argc >= 4)
    return measure(argv[2], argv + 3);
  std::fprintf(stderr,
               "usage: vantora_backlog store DIR CODE COUNT FIRST STEP\n"
               "       vantora_backlog files DIR CODE COUNT FIRST STEP EXT\n"
               "       vantora_backlog pending DIR CODE\n"
               "       vantora_backlog measure DIR PROGRAM ARGS...\n");
  return 2;
}
