#ifndef VANTORA_APP_INSTRUCTIONS_H
#define VANTORA_APP_INSTRUCTIONS_H

namespace vantora {}  // namespace vantora

#endif  // VANTORA_APP_INSTRUCTIONS_H
