#include "files/selfreplace.h"

#include "files/atomic_file.h"
#include "files/system_error.h"

namespace orvandel::selfreplace {

namespace {

// A path split at its last separator ("/" everywhere, "\\" too for Windows paths).
struct PathParts {
  std::string folder;  // with its trailing separator; empty for a bare name
  std::string name;
};

PathParts FolderAndName(const std::string& path) {
  const auto sep = path.find_last_of("/\\");
  if (sep == std::string::npos) return {"", path};
  return {path.substr(0, sep + 1), path.substr(sep + 1)};
}

std::string Beside(const std::string& target, std::string_view suffix) {
  const PathParts parts = FolderAndName(target);
  return parts.folder + "." + parts.name + std::string(suffix);
}

bool IsElf(std::string_view bytes) {
  return bytes.starts_with(
      "\x7f"
      "ELF");
}

bool IsPe(std::string_view bytes) {
  constexpr std::size_t kOffsetField = 0x3c;  // where the DOS header keeps the PE offset
  if (!bytes.starts_with("MZ") || bytes.size() < kOffsetField + 4) return false;
  std::size_t offset = 0;
  for (int i = 3; i >= 0; --i) {
    offset = offset * 256 + static_cast<unsigned char>(bytes[kOffsetField + i]);
  }
  return offset <= bytes.size() - 4 && bytes.substr(offset, 4) == std::string_view("PE\0\0", 4);
}

}  // namespace

bool IsPlatformExecutable(std::string_view bytes) {
  return ExecutableFormat() == "PE" ? IsPe(bytes) : IsElf(bytes);
}

Error WriteDownload(const std::string& path, std::string_view bytes, unsigned create_mode) {
  atomic_file::Options options;
  options.create_mode = create_mode;
  options.exact_mode = true;
  options.follow_link = false;
  options.replace = false;
  const atomic_file::Outcome out = atomic_file::Write(path, bytes, options);
  if (!out.error && !out.existed) return Error();
  return Errorf("Datei {} kann nicht {} werden: {}", path,
                out.step == atomic_file::Step::kWrite ? "geschrieben" : "erstellt",
                files::SystemErrorText(out.code.value()));
}

std::string NewPath(const std::string& target) { return Beside(target, ".new"); }

std::string OldPath(const std::string& target) { return Beside(target, ".old"); }

Error ReplaceExecutable(const std::string& target, std::string_view bytes, const FileOps& ops) {
  const std::string new_path = NewPath(target);
  const std::string old_path = OldPath(target);

  // A download left by an interrupted update makes way; the new file is then created
  // exclusively, so nothing planted in its place is written through.
  (void)ops.remove(new_path);
  if (Error err = ops.write_executable(new_path, bytes, target)) return err;
  auto fail = [&](Error err) {
    (void)ops.remove(new_path);
    return err;
  };

  // A file left by an earlier update (hidden on Windows) makes way; if it cannot, the
  // rename below reports the problem.
  (void)ops.remove(old_path);

  // Renaming the new file over the executable replaces it in one step; the second name
  // keeps the old build where it would be after the rename below.
  if (ops.link && !ops.link(target, old_path)) {
    if (Error err = ops.rename(new_path, target)) {
      (void)ops.remove(old_path);
      return fail(err);
    }
    if (ops.remove(old_path)) (void)ops.hide(old_path);
    return Error();
  }

  if (Error err = ops.rename(target, old_path)) return fail(err);

  if (Error err = ops.rename(new_path, target)) {
    if (Error back = ops.rename(old_path, target)) {
      return fail(Errorf("{}; die bisherige Version konnte nicht zurückgeholt werden: {}",
                         err.message(), back.message()));
    }
    return fail(err);
  }

  // The file of a running program cannot be deleted on Windows: it stays, hidden.
  if (ops.remove(old_path)) (void)ops.hide(old_path);
  return Error();
}

}  // namespace orvandel::selfreplace
