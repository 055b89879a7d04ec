// The CRC-32C (Castagnoli) of bytes, as iSCSI and ext4 use it: the check of each journal line and
// of the bytes a journal record leaves out.
#ifndef VANTORA_APP_CRC32C_H
#define VANTORA_APP_CRC32C_H

#include <cstdint>
#include <string>
#include <string_view>

namespace vantora {

// The CRC of bytes, continued from crc (the CRC of the bytes before them; 0 for none), so that
// a text read in pieces gets the CRC of the whole. crc32c("123456789") is 0xe3069283.
std::uint32_t crc32c(std::string_view bytes, std::uint32_t crc = 0);

// Eight lower-case hex digits.
std::string crc_text(std::uint32_t crc);

}  // namespace vantora

#endif  // VANTORA_APP_CRC32C_H
