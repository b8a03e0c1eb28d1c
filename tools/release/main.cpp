/*
 * Passes the arguments after the program name to Run and returns its status.
 */
#include <iostream>
#include <string>
#include <vector>

#include "tools/release/release.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return orvandel::release::Run(args, std::cout, std::cerr);
}
