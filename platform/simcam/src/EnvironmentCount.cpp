/*
 * Parses an environment variable as a decimal count and caps it at 64.
 */
#include "simcam/EnvironmentCount.h"

#include <cstdlib>
#include <string>

namespace simcam {

unsigned environment_count(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') {
    return 0;
  }
  char* end = nullptr;
  long n = std::strtol(value, &end, 10);
  // Trailing characters reject the whole value: "8x" gives 0, not 8.
  if (*end != '\0' || n < 0) {
    return 0;
  }
  return n > 64 ? 64u : static_cast<unsigned>(n);
}

}  // namespace simcam
