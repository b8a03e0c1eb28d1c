#include "workflows/csv_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "base/csv.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace orvandel::csvexport {

namespace {

constexpr std::size_t kBufferSize = 4096;

// Pushes the written bytes to the disk, so that after a power loss the renamed file is not
// an empty one (some file systems order the rename before the data otherwise).
int SyncToDisk(std::FILE* file) {
#ifdef _WIN32
  return ::_commit(::_fileno(file));
#else
  return ::fsync(::fileno(file));
#endif
}

// Names the step that failed and the file it failed on.
Error SystemError(std::string_view step, const std::filesystem::path& path, int err) {
  return Errorf("{} {}: {}", step, path.filename().string(), std::strerror(err));
}

}  // namespace

FileResult WriteRecordsFile(const std::filesystem::path& path,
                            const std::vector<std::vector<std::string>>& records) {
  std::filesystem::path temp = path;
  temp += ".tmp";
  std::FILE* file = std::fopen(temp.string().c_str(), "wb");
  if (file == nullptr) return {"Cannot create file", SystemError("create", temp, errno)};
  char buffer[kBufferSize];  // the file is closed before this function returns
  std::setvbuf(file, buffer, _IOFBF, kBufferSize);

  auto fail = [&](std::string_view step, int err) {
    if (file != nullptr) std::fclose(file);
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
    return FileResult{"Cannot write to file", SystemError(step, temp, err)};
  };
  std::string line;
  for (const auto& record : records) {
    line.clear();
    csv::AppendRecord(line, record);
    if (std::fwrite(line.data(), 1, line.size(), file) != line.size()) return fail("write", errno);
  }
  if (std::fflush(file) != 0) return fail("write", errno);
  if (SyncToDisk(file) != 0) return fail("sync", errno);
  const int closed = std::fclose(file);
  file = nullptr;
  if (closed != 0) return fail("close", errno);

  std::error_code ec;
  std::filesystem::rename(temp, path, ec);
  if (ec) {
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
    return {"Cannot create file", Errorf("rename {} to {}: {}", temp.filename().string(),
                                         path.filename().string(), ec.message())};
  }
  return {};
}

}  // namespace orvandel::csvexport
