#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "files/selfreplace.h"

namespace orvandel::selfreplace {

namespace {

std::string Reason() { return std::strerror(errno); }

Error WriteExecutable(const std::string& path, std::string_view bytes, const std::string& like) {
  struct stat original {};
  if (::stat(like.c_str(), &original) != 0) {
    return Errorf("Datei {} kann nicht gelesen werden: {}", like, Reason());
  }
  // The permission bits of the program it replaces, without set-user or set-group bits.
  const mode_t mode = original.st_mode & 0777;
  // O_EXCL with O_CREAT follows no link: a file or link planted under this name is an error.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return Errorf("Datei {} kann nicht erstellt werden: {}", path, Reason());
  auto fail = [&](std::string_view step) {
    const std::string reason = Reason();
    ::close(fd);
    ::unlink(path.c_str());
    return Errorf("Datei {} kann nicht {} werden: {}", path, step, reason);
  };
  // The mode is given exactly, whatever the process's file creation mask says.
  if (::fchmod(fd, mode) != 0) return fail("ausführbar gemacht");
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("geschrieben");
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) return fail("geschrieben");
  if (::close(fd) != 0) {
    const std::string reason = Reason();
    ::unlink(path.c_str());
    return Errorf("Datei {} kann nicht geschrieben werden: {}", path, reason);
  }
  return Error();
}

Error Rename(const std::string& from, const std::string& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0) {
    return Errorf("Umbenennen von {} nach {} fehlgeschlagen: {}", from, to, Reason());
  }
  return Error();
}

Error Remove(const std::string& path) {
  if (::unlink(path.c_str()) != 0) {
    return Errorf("Datei {} kann nicht gelöscht werden: {}", path, Reason());
  }
  return Error();
}

Error Hide(const std::string&) { return Error(); }

Error Link(const std::string& from, const std::string& to) {
  if (::link(from.c_str(), to.c_str()) != 0) {
    return Errorf("Verknüpfen von {} mit {} fehlgeschlagen: {}", from, to, Reason());
  }
  return Error();
}

}  // namespace

std::string_view ExecutableFormat() { return "ELF"; }

FileOps SystemFileOps() { return FileOps{WriteExecutable, Rename, Remove, Hide, Link}; }

std::pair<std::string, Error> ExecutablePath() {
  static std::once_flag once;
  static std::string path;
  static Error error;
  std::call_once(once, [] {
    std::string buffer(4096, '\0');
    for (;;) {
      const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
      if (n < 0) {
        error = Errorf("Pfad des laufenden Programms nicht lesbar: {}", Reason());
        return;
      }
      if (static_cast<std::size_t>(n) < buffer.size()) {
        path.assign(buffer.data(), static_cast<std::size_t>(n));
        return;
      }
      buffer.resize(buffer.size() * 2);
    }
  });
  return {path, error};
}

}  // namespace orvandel::selfreplace
