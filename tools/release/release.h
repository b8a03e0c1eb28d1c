// The publisher's side of signed updates: a key pair, signatures of release executables,
// and a check of a signature as the program will do it.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace orvandel::release {

/// Runs the tool with its arguments (without the program name); returns the exit status.
///   keygen <private-key-file>             new key pair; prints the public key
///   public-key <private-key-file>         prints the public key of a private key
///   sign <private-key-file> <executable>  writes <executable>.sig
///   verify <public-key> <executable> [<signature-file>]
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace orvandel::release
