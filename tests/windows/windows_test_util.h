// Small helpers of the Windows tests: UTF-8 texts of wide paths, file contents, a fresh folder.
#pragma once

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace orvandel::wintest {

namespace fs = std::filesystem;

/// The UTF-8 text of a path, as our layers take paths.
inline std::string Utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

inline std::string Content(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void Write(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

/// A fresh folder in the temporary folder whose name holds umlauts; removed by the caller.
inline fs::path FreshFolder(const std::wstring& what) {
  const fs::path dir = fs::temp_directory_path() /
                       (L"orvandel ä ö ü " + what + L" " + std::to_wstring(GetCurrentProcessId()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

/// The file's attributes; Wine reports the archive flag on every file, so it is left out.
inline DWORD Attributes(const fs::path& path) {
  return GetFileAttributesW(path.c_str()) & ~static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE);
}

}  // namespace orvandel::wintest
