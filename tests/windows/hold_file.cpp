// Another program holding a file open, as an editor or a spreadsheet does on Windows: opens
// the file named by the argument for reading and writing and shares it with no one, answers
// "gehalten" on standard output, and keeps it open until a line or the end arrives on
// standard input. Exit status 2 when the file cannot be opened.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <iostream>
#include <string>

#include "base/wide_text_windows.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const HANDLE file =
      CreateFileW(orvandel::wide::FromUtf8(argv[1]).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::cout << "Fehler " << GetLastError() << std::endl;
    return 2;
  }
  std::cout << "gehalten" << std::endl;
  std::string line;
  std::getline(std::cin, line);
  CloseHandle(file);
  return 0;
}
