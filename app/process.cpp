#include "process.h"

namespace vantora {

void PUTINFO(const std::string&, const std::string&, bool) {}

}  // namespace vantora
