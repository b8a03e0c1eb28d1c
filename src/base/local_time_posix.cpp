/*
 * Converts through localtime_r into a local tm, avoiding localtime's shared static buffer.
 */
#include "base/local_time.h"

namespace orvandel::local_time {

std::tm Of(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  return local;
}

}  // namespace orvandel::local_time
