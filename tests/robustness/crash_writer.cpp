// Writes one of the program's files over and over until it is killed, for the crash-safety
// test. Each run goes on from the generation the file holds.
//
//   crash_writer config <folder>      the configuration setters in the folder
//   crash_writer atomic <file>        the atomic file writer
//   crash_writer csv <file>           the CSV export's file writer
//   crash_writer selfreplace <file>   the replacement of an executable (a shell script)
//
// It prints "ready" once it is about to write, then writes until it is killed (or, with a
// third argument N, N generations). Around each generation it prints "w" when it begins and
// "d" when it is done, so the test sees whether a kill landed in the middle of a write.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "configurator/file.h"
#include "configurator/record.h"
#include "crash_files.h"
#include "files/atomic_file.h"
#include "files/secret.h"
#include "files/selfreplace.h"
#include "workflows/csv_file.h"

using namespace orvandel;

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Ready() {
  std::fputs("ready\n", stdout);
  std::fflush(stdout);
}

// One unbuffered byte: what the test reads is what happened before the kill.
void Mark(char c) {
  while (::write(STDOUT_FILENO, &c, 1) < 0 && errno == EINTR) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string mode = argv[1];
  const std::string path = argv[2];
  const long rounds = argc > 3 ? std::atol(argv[3]) : -1;

  if (mode == "config") {
    if (::chdir(path.c_str()) != 0) return 3;
    secret::SetKeyFileForTesting(path + "/keys/secret.key");  // as the test reads it
    if (configurator::setConfig()) return 4;
    // The database is written last: its generation is the last one written whole.
    long g = crash::ConfigGeneration(configurator::GetConfig().PROFFIX.Datenbank);
    Ready();
    for (long i = 0; i != rounds; ++i) {
      ++g;
      // Each setter writes the whole file: three writes per generation.
      Mark('w');
      configurator::SetUser(crash::ConfigValue('U', g));
      configurator::SetAlltronPassword(crash::ConfigValue('P', g));
      configurator::SetNewDatabase(crash::ConfigValue('D', g));
      Mark('d');
    }
    return 0;
  }
  if (mode == "atomic") {
    long g = crash::Generation(ReadFile(path));
    if (g < 0) return 4;
    Ready();
    for (long i = 0; i != rounds; ++i) {
      Mark('w');
      if (atomic_file::Replace(path, crash::Version(++g))) return 5;
      Mark('d');
    }
    return 0;
  }
  if (mode == "csv") {
    long g = crash::CsvGeneration(ReadFile(path));
    if (g < 0) return 4;
    Ready();
    for (long i = 0; i != rounds; ++i) {
      Mark('w');
      if (csvexport::WriteRecordsFile(path, crash::CsvRecords(++g)).error) return 5;
      Mark('d');
    }
    return 0;
  }
  if (mode == "selfreplace") {
    long g = crash::Generation(ReadFile(path));
    if (g < 0) return 4;
    Ready();
    for (long i = 0; i != rounds; ++i) {
      Mark('w');
      if (selfreplace::ReplaceExecutable(path, crash::Version(++g))) return 5;
      Mark('d');
    }
    return 0;
  }
  return 2;
}
