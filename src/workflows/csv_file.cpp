#include "workflows/csv_file.h"

#include "base/csv.h"
#include "files/atomic_file.h"

namespace orvandel::csvexport {

FileResult WriteRecordsFile(const std::filesystem::path& path,
                            const std::vector<std::vector<std::string>>& records) {
  std::string content;
  for (const auto& record : records) csv::AppendRecord(content, record);
  // A link planted at the export's fixed name is replaced, never written through.
  atomic_file::Options options;
  options.follow_link = false;
  // The path's UTF-8 text: a narrow string() is in the C runtime's code page on Windows.
  const std::u8string utf8 = path.u8string();
  const atomic_file::Outcome out =
      atomic_file::Write(std::string(utf8.begin(), utf8.end()), content, options);
  if (!out.error) return {};
  const bool writing = out.step == atomic_file::Step::kWrite;
  return {writing ? "Cannot write to file" : "Cannot create file",
          Errorf("{} {}: {}", writing ? "write" : "open", path.filename().string(),
                 out.code.message())};
}

}  // namespace orvandel::csvexport
