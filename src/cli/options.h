// What a command line run was asked for: the options, the articles from the arguments, the
// list files and standard input, the ERP fields to write, and the configuration it reads.
// Internal to the command line library.
#pragma once

#include <istream>
#include <string>
#include <vector>

#include "configurator/file.h"
#include "workflows/batch.h"
#include "workflows/csv_export.h"

namespace orvandel::cli {

/// Thrown for a usage or configuration error: the message goes to standard error.
struct UsageError {
  std::string message;
};

/// The options of every command that works on articles.
struct Options {
  std::string config = std::string(configurator::kConfigFileName);
  std::string report;
  std::vector<std::string> numbers;
  std::vector<std::string> files;
  bool cart = false;
  bool dry_run = false;
  std::string fields;
  std::string type;
  std::string address_text;
  std::int64_t address = 0;
  bool free = false;
  std::string output = std::string(csvexport::kFileName);
  std::string timeout_text;       ///< --timeout as given
  long long timeout_seconds = 0;  ///< of --timeout; 0: the ERP client's own limit
};

/// The articles asked for by arguments and list files ("-" reads in), a number given twice
/// once with the quantities added; a usage error when there is none and no --cart.
std::vector<batch::Wanted> Wanted(const Options& o, std::istream& in);

/// The ERP fields named by --fields ("A,B"); a usage error for a field the article lacks.
std::vector<std::string> Fields(const std::string& list);

/// Reads the configuration file; a usage error when it is missing or cannot be read.
void ReadConfig(const Options& o);

/// Reads the configuration file and checks the sections the command needs; a gap is a usage
/// error naming the entry. Nothing is ever written back.
void LoadConfig(const Options& o, bool erp, bool documents);

}  // namespace orvandel::cli
