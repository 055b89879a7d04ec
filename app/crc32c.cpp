/*
 * Computes CRC-32C by one of two routes that must give identical results. crc32c complements the
 * incoming CRC, runs the bytes through the processor's instruction on x86-64 where it is supported
 * and through compile-time tables otherwise, then complements the result. Both routes take eight
 * bytes per step and finish the tail singly.
 */
#include "crc32c.h"

#include <array>
#include <cstring>

#include "text_controls.h"

namespace vantora {

namespace {

constexpr std::uint32_t kPolynomial = 0x82f63b78;  // reflected

// Eight tables, for eight bytes at a time.
using Tables = std::array<std::array<std::uint32_t, 256>, 8>;

// t[0][n] is the register after byte n alone: 0x80 shifts down to 1 in seven steps, and the eighth
// yields kPolynomial. t[k][n] is the same byte followed by k zero bytes.
constexpr Tables make_tables() {
  Tables t{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k)
      c = (c & 1) != 0 ? (c >> 1) ^ kPolynomial : c >> 1;
    t[0][n] = c;
  }
  for (std::uint32_t n = 0; n < 256; ++n) {
    for (std::size_t k = 1; k < 8; ++k)
      t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xff];
  }
  return t;
}

constexpr Tables kTables = make_tables();

std::uint32_t by_table(const unsigned char* p, std::size_t n, std::uint32_t c) {
  while (n >= 8) {
    const std::uint32_t low = c ^ (std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 |
                                   std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24);
    // The first byte has seven more after it in the block, hence table 7; the last has none, hence
    // table 0.
    c = kTables[7][low & 0xff] ^ kTables[6][(low >> 8) & 0xff] ^ kTables[5][(low >> 16) & 0xff] ^
        kTables[4][low >> 24] ^ kTables[3][p[4]] ^ kTables[2][p[5]] ^ kTables[1][p[6]] ^
        kTables[0][p[7]];
    p += 8;
    n -= 8;
  }
  while (n-- > 0)
    c = kTables[0][(c ^ *p++) & 0xff] ^ (c >> 8);
  return c;
}

#if defined(__x86_64__)
// The processor's own instruction, where it has one: a 200 MB file's cut part is checked in a
// fraction of the time its reading takes.
__attribute__((target("sse4.2"))) std::uint32_t by_instruction(const unsigned char* p,
                                                               std::size_t n, std::uint32_t c) {
  std::uint64_t c64 = c;
  while (n >= 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, p, sizeof word);  // little-endian, as the instruction takes it
    c64 = __builtin_ia32_crc32di(c64, word);
    p += 8;
    n -= 8;
  }
  // The instruction leaves the upper 32 bits zero, so narrowing loses nothing.
  c = static_cast<std::uint32_t>(c64);
  while (n-- > 0)
    c = __builtin_ia32_crc32qi(c, *p++);
  return c;
}

bool has_instruction() {
  static const bool has = __builtin_cpu_supports("sse4.2");
  return has;
}
#endif

}  // namespace

std::uint32_t crc32c(std::string_view bytes, std::uint32_t crc) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  // Undoes the final complement of the preceding piece, so chained calls match one pass; 0 starts
  // from all ones.
  std::uint32_t c = ~crc;
#if defined(__x86_64__)
  if (has_instruction())
    return ~by_instruction(p, bytes.size(), c);
#endif
  return ~by_table(p, bytes.size(), c);
}

std::string crc_text(std::uint32_t crc) {
  std::string out;
  // Highest byte first: 0xe3069283 gives e3, 06, 92, 83, with leading zeros kept.
  for (int shift = 24; shift >= 0; shift -= 8)
    append_hex_byte(out, "", static_cast<unsigned char>(crc >> shift));
  return out;
}

}  // namespace vantora
