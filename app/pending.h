#ifndef VANTORA_APP_PENDING_H
#define VANTORA_APP_PENDING_H

namespace vantora {}  // namespace vantora

#endif  // VANTORA_APP_PENDING_H
