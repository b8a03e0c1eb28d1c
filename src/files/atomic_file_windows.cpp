#include <windows.h>

#include <atomic>
#include <string>

#include "base/wide_text_windows.h"
#include "files/atomic_file.h"
#include "files/system_error.h"

namespace orvandel::atomic_file {

namespace {

// The default code is read at each call, so a caller that passes none must call this before
// another system call changes the last error.
Outcome Failed(Step step, std::string_view what, const std::string& path,
               unsigned long code = GetLastError()) {
  return {Errorf("{} {}: {}", what, path, files::SystemErrorText(static_cast<int>(code))), step,
          std::error_code(static_cast<int>(code), std::system_category()), false};
}

}  // namespace

struct Growing::Temp {
  std::string path;
  std::wstring target;
  std::wstring temp;
  Options options;
  HANDLE handle = INVALID_HANDLE_VALUE;
  bool failed = false;
  unsigned long code = 0;  // of the first failed write
  bool disposed = false;   // to be deleted when the handle closes
};

// Links are not followed here: a link at the path is replaced by the new file.
Growing::Growing(const std::string& path, const Options& options) {
  const std::wstring target = wide::FromUtf8(path);
  const DWORD attrs = GetFileAttributesW(target.c_str());
  if (attrs != INVALID_FILE_ATTRIBUTES) {
    if (!options.replace) {
      started_ = {Error(), Step::kCreate,
                  std::error_code(ERROR_FILE_EXISTS, std::system_category()), true};
      return;
    }
    if (attrs & FILE_ATTRIBUTE_DIRECTORY) {
      started_ = Failed(Step::kCreate, "write", path, ERROR_DIRECTORY);
      return;
    }
    if (attrs & FILE_ATTRIBUTE_READONLY) {
      started_ = Failed(Step::kCreate, "write", path, ERROR_ACCESS_DENIED);
      return;
    }
  }

  static std::atomic<unsigned> counter{0};
  std::wstring temp;
  HANDLE h = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 100 && h == INVALID_HANDLE_VALUE; ++attempt) {
    temp = target + L".tmp-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(counter.fetch_add(1));
    h = CreateFileW(temp.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) {
      started_ = Failed(Step::kCreate, "create temporary file for", path);
      return;
    }
  }
  if (h == INVALID_HANDLE_VALUE) {
    started_ = Failed(Step::kCreate, "create temporary file for", path);
    return;
  }
  // Deleted when its handle closes, unless Commit keeps it: a process that ends before
  // (killed, a second Ctrl+C) leaves nothing behind. Without it the file is removed as usual.
  FILE_DISPOSITION_INFO dispose{TRUE};
  const bool disposed =
      SetFileInformationByHandle(h, FileDispositionInfo, &dispose, sizeof dispose) != 0;
  temp_ = new Temp{path, target, temp, options, h, false, 0, disposed};
}

Growing::~Growing() {
  if (temp_ == nullptr) return;
  if (temp_->handle != INVALID_HANDLE_VALUE) CloseHandle(temp_->handle);
  DeleteFileW(temp_->temp.c_str());
  delete temp_;
}

void Growing::Append(std::string_view data) {
  if (temp_ == nullptr || temp_->failed) return;
  std::size_t put = 0;
  while (put < data.size()) {
    const std::size_t chunk = data.size() - put > 1u << 30 ? 1u << 30 : data.size() - put;
    DWORD written = 0;
    if (!WriteFile(temp_->handle, data.data() + put, static_cast<DWORD>(chunk), &written,
                   nullptr) ||
        written == 0) {
      temp_->failed = true;
      temp_->code = GetLastError();
      return;
    }
    put += written;
  }
}

Outcome Growing::Commit() {
  if (temp_ == nullptr) return started_;
  Temp& t = *temp_;
  bool ok = !t.failed;
  unsigned long code = t.code;
  if (ok && FlushFileBuffers(t.handle) == 0) {
    ok = false;
    code = GetLastError();
  }
  FILE_DISPOSITION_INFO keep{FALSE};
  if (ok && t.disposed &&
      SetFileInformationByHandle(t.handle, FileDispositionInfo, &keep, sizeof keep) == 0) {
    ok = false;
    code = GetLastError();
  }
  Outcome out = ok ? Outcome{} : Failed(Step::kWrite, "write", t.path, code);
  CloseHandle(t.handle);
  t.handle = INVALID_HANDLE_VALUE;
  const DWORD flags = MOVEFILE_WRITE_THROUGH | (t.options.replace ? MOVEFILE_REPLACE_EXISTING : 0);
  if (!out.error && !MoveFileExW(t.temp.c_str(), t.target.c_str(), flags)) {
    const DWORD moved = GetLastError();
    if (!t.options.replace && (moved == ERROR_ALREADY_EXISTS || moved == ERROR_FILE_EXISTS)) {
      out.existed = true;
      out.code = std::error_code(static_cast<int>(moved), std::system_category());
    } else {
      out = Failed(Step::kCreate, "replace", t.path, moved);
    }
  }
  if (out.error || out.existed) DeleteFileW(t.temp.c_str());
  delete temp_;
  temp_ = nullptr;
  started_ = out;
  return out;
}

}  // namespace orvandel::atomic_file
