#ifndef VANTORA_APP_DERIVED_H
#define VANTORA_APP_DERIVED_H

namespace vantora {}  // namespace vantora

#endif  // VANTORA_APP_DERIVED_H
