// The program's version, the release the packages carry, for --version and the reports.
#ifndef VANTORA_APP_STATUS_VERSION_H
#define VANTORA_APP_STATUS_VERSION_H

namespace vantora::status {

extern const char kProgramVersion[];

}  // namespace vantora::status

#endif  // VANTORA_APP_STATUS_VERSION_H
