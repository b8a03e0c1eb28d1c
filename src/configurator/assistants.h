// The assistants that fill the configuration: the start-up step with the first-run assistant,
// the gap assistant, and the settings actions that change the stored accounts.
#pragma once

#include <chrono>
#include <functional>

namespace orvandel::configurator {

/// Start-up step: read the file; when the document defaults are missing, run the
/// first-run assistant and write the defaults.
void Configure();
/// First-run assistant: asks all seven connection entries, sets them, writes the file.
void ConfigAssistant();
/// Gap assistant: asks what the section checks find missing, sets defaults, writes.
void ConfigurationAssistant();
/// Settings action: asks ERP user and password and stores each (an aborted prompt keeps
/// the stored value).
void ChangeUser();
/// Settings action: asks web-shop user and password and stores each.
void ChangeAlltron();
/// Yes/no: also change the REST API user and password? True only for "y" or "Y".
bool AlsoChangeUserPw();

/// The gap assistant's pause before it sets the defaults; tests pass their own (an empty
/// function restores the real pause).
using SleepFunction = std::function<void(std::chrono::nanoseconds)>;
void SetSleepForTesting(SleepFunction sleep);

}  // namespace orvandel::configurator
