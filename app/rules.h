#ifndef VANTORA_APP_RULES_H
#define VANTORA_APP_RULES_H

namespace vantora {}  // namespace vantora

#endif  // VANTORA_APP_RULES_H
