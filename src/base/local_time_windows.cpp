/*
 * Converts through localtime_s, whose Windows form takes the destination first.
 */
#include "base/local_time.h"

namespace orvandel::local_time {

std::tm Of(std::time_t when) {
  std::tm local{};
  localtime_s(&local, &when);
  return local;
}

}  // namespace orvandel::local_time
