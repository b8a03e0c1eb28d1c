// The publisher's side of signed updates: a key pair, signatures of release statements
// (version, asset name, size and SHA-256 of the executable), and a check of a signature as
// the program will do it.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace orvandel::release {

/// Runs the tool with its arguments (without the program name); returns the exit status.
///   keygen <private-key-file>             new key pair; prints the public key
///   public-key <private-key-file>         prints the public key of a private key
///   sign --key <private-key-file> --version V --asset A FILE
///                                         writes A.sig beside FILE
///   verify --public-key <key> --version V --asset A FILE
///                                         checks A.sig beside FILE
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace orvandel::release
