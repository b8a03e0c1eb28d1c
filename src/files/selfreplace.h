// Putting a new build in place of the running executable. The running program keeps its
// old code (the file is renamed, not overwritten); the new build takes effect at the next
// start. The file steps are injectable so that tests can make single steps fail.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"

namespace orvandel::selfreplace {

/// The file steps of a replacement; SystemFileOps gives the real ones.
struct FileOps {
  /// Creates the file exclusively (an existing file or link there is an error, nothing is
  /// followed) with the permission bits of the file "like" (POSIX), writes all bytes,
  /// flushes them to the disk and closes it; removes it again when a step fails.
  std::function<Error(const std::string& path, std::string_view bytes, const std::string& like)>
      write_executable;
  /// Renames a file, replacing an existing target.
  std::function<Error(const std::string& from, const std::string& to)> rename;
  /// Deletes a file.
  std::function<Error(const std::string& path)> remove;
  /// Sets the hidden attribute alone (Windows); nothing to do on POSIX, where the leading
  /// full stop hides the file.
  std::function<Error(const std::string& path)> hide;
  /// Gives a file a second name (a hard link); empty where the running executable cannot be
  /// replaced by a rename (Windows).
  std::function<Error(const std::string& from, const std::string& to)> link = nullptr;
};

/// The operating system's file steps.
FileOps SystemFileOps();

/// The write_executable step of both systems: the download through the durable writer,
/// created exclusively at path (an existing file or link there is an error, nothing is
/// followed), flushed, with exactly create_mode (POSIX; Windows gives the folder's access
/// rules). The error names the path and whether creating or writing failed.
Error WriteDownload(const std::string& path, std::string_view bytes, unsigned create_mode);

/// Path of the running executable as the operating system reports it, symbolic links
/// resolved. Taken once per process, so that it stays right after the file was renamed.
std::pair<std::string, Error> ExecutablePath();

/// Name of the file beside the target that holds the download before the switch.
std::string NewPath(const std::string& target);
/// Name of the file beside the target that holds the previous executable.
std::string OldPath(const std::string& target);

/// The executable format of this platform: "ELF" (POSIX systems) or "PE" (Windows).
std::string_view ExecutableFormat();

/// True when the bytes start like an executable of this platform's format: the ELF magic, or
/// an MZ header whose PE offset points at a "PE\0\0" signature inside the bytes.
bool IsPlatformExecutable(std::string_view bytes);

/// Replaces the executable at target by the bytes: writes ".<name>.new" (exclusively, with
/// the executable's permission bits; a stale one is removed first), removes a stale
/// ".<name>.old", renames the executable to ".<name>.old" and the new file to the
/// executable's name (renaming the old file back if that fails), then deletes the old file
/// or, where that is not possible, hides it. Where the file system allows it (ops.link), the
/// old file is a second name of the executable instead, and the new file is renamed over the
/// executable in one step, so that the executable's name never goes missing, not even when
/// the process is killed half-way. On every failure the ".<name>.new" file is removed.
Error ReplaceExecutable(const std::string& target, std::string_view bytes,
                        const FileOps& ops = SystemFileOps());

}  // namespace orvandel::selfreplace
