// The commands of the command line on top of the workflows: the articles are read piece by
// piece in the menus' shop session while the ERP writes the piece before. Each returns the
// exit status; usage and configuration errors are thrown as UsageError. Internal to the
// command line library.
#pragma once

#include "cli/cli.h"
#include "cli/options.h"
#include "cli/output.h"

namespace orvandel::cli {

int Import(const Options& o, const Environment& env, Printer& p);
int Document(const Options& o, const Environment& env, Printer& p);
int Export(const Options& o, const Environment& env, Printer& p);
int Check(const Options& o, const Environment& env, const Printer& p);

}  // namespace orvandel::cli
