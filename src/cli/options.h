// What a command line run was asked for: the options, the articles from the arguments, the
// list files and standard input, the ERP fields to write, and the configuration it reads.
// Internal to the command line library.
#pragma once

#include <istream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "configurator/file.h"
#include "files/run_lock.h"
#include "workflows/batch.h"
#include "workflows/csv_export.h"
#include "workflows/price_guard.h"

namespace orvandel::cli {

/// Thrown for a usage or configuration error, or a run that may not start: the message goes
/// to standard error, and the run ends with the status.
struct UsageError {
  std::string message;
  int status = kUsage;
};

/// The options of every command that works on articles.
struct Options {
  std::string config = std::string(configurator::kConfigFileName);
  std::string report;
  std::vector<std::string> numbers;
  std::vector<std::string> files;
  bool cart = false;
  bool from_erp = false;   ///< the numbers of the ERP's own articles
  std::string erp_filter;  ///< narrows them, in the ERP's filter syntax
  bool dry_run = false;
  std::string fields;
  std::string type;
  std::string address_text;
  std::int64_t address = 0;
  bool free = false;
  std::string output = std::string(csvexport::kFileName);
  std::string check_number;           ///< check: the article whose page is read field by field
  std::string timeout_text;           ///< --timeout as given
  long long timeout_seconds = 0;      ///< of --timeout; 0: the ERP client's own limit
  std::string max_price_change_text;  ///< --max-price-change as given
  bool max_price_change_given = false;
  /// Of --max-price-change: a price that would change by more percent is not written; 0: off.
  int max_price_change = workflows::kDefaultMaxPriceChange;
};

/// The articles asked for by arguments and list files ("-" reads in), a number given twice
/// once with the quantities added; a usage error when there is none and no --cart.
std::vector<batch::Wanted> Wanted(const Options& o, std::istream& in);

/// Standard input gives its bytes as they are, for a list read from it (--file -).
void ReadInputAsBytes();

/// The ERP fields named by --fields ("A,B"); a usage error for a field the article lacks.
std::vector<std::string> Fields(const std::string& list);

/// Reads the configuration file; a usage error when it is missing or cannot be read.
void ReadConfig(const Options& o);

/// The lock a run that writes holds on its configuration (the file itself, by whatever name,
/// and the file "CONFIG.lock" beside it), so that a second run with the same configuration, a
/// nightly one started again before the last ended for example, is refused (kBusy) rather
/// than writing the same articles at the same time. The system drops the lock when the run
/// ends, however it ends.
files::RunLock LockRun(const Options& o);

/// Reads the configuration file and checks the sections the command needs; a gap is a usage
/// error naming the entry. Nothing is ever written back.
void LoadConfig(const Options& o, bool erp, bool documents);

}  // namespace orvandel::cli
