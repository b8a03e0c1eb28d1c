// Files we own are replaced whole: a temporary file beside the target (unique name, created
// exclusively, never through a link) is written, flushed to disk and renamed over it, and
// the folder is flushed, so the path always holds either the old or the new content. Every
// file the program writes goes through Write; callers turn its outcome into their messages.
#pragma once

#include <string>
#include <string_view>
#include <system_error>

#include "base/error.h"

namespace orvandel::atomic_file {

/// How a file is put in place.
struct Options {
  /// Mode of a new file (less the umask; POSIX only). An existing file keeps its mode.
  unsigned create_mode = 0644;
  /// True: the file gets create_mode exactly, whatever the umask or an earlier file said.
  bool exact_mode = false;
  /// A symbolic link at the path: true replaces the file it points to, false the link itself.
  bool follow_link = true;
  /// False: an existing file (or link) at the path stays as it is and `existed` is set.
  bool replace = true;
};

/// Where a write failed.
enum class Step {
  kCreate,  ///< the temporary file could not be made or not be put in place
  kWrite,   ///< its bytes could not be written or flushed to disk
};

/// What a write did; without error the new content is in place (or, with replace off and
/// `existed` set, the file that was there is left alone).
struct Outcome {
  Error error;
  Step step = Step::kCreate;
  std::error_code code;  ///< the system's reason for the failure, or that the file existed
  bool existed = false;
};

/// Writes data to path as Options say. On any failure the old file is untouched and no
/// temporary file remains. An existing file that may not be written is left alone and
/// reported.
Outcome Write(const std::string& path, std::string_view data, const Options& options);

/// A file written piece by piece, as Write writes it whole: the pieces go to the temporary
/// file beside path as they come, and Commit flushes it and puts it in place; without Commit
/// (a failure, or the object dropped) the temporary file is removed and the file at path
/// stays as it was. For a file too long to be held in memory first (a run's report).
class Growing {
 public:
  /// Makes the temporary file; started() tells whether that went well (or, with replace off,
  /// that a file existed).
  Growing(const std::string& path, const Options& options);
  ~Growing();
  Growing(const Growing&) = delete;
  Growing& operator=(const Growing&) = delete;

  const Outcome& started() const { return started_; }
  /// Appends data; after a failure nothing more is written and Commit gives the failure.
  void Append(std::string_view data);
  /// Flushes the file and puts it in place; once only.
  Outcome Commit();

  struct Temp;  ///< the temporary file, per system

 private:
  Outcome started_;
  Temp* temp_ = nullptr;
};

/// Replaces the file at path with data; a symbolic link is followed and its target replaced.
Error Replace(const std::string& path, std::string_view data, unsigned create_mode = 0644);

}  // namespace orvandel::atomic_file
