// tovstring: text routines over byte strings.
//
// Texts are byte sequences; positions are counted from 1; the space character is the byte 0x20
// alone (tabs are ordinary characters). Counts, widths and positions are bytes (0 to 255); the
// library is made for texts of at most 255 characters, and longer texts are handled with their
// full lengths, never by wrapping positions. Letters are ASCII only: bytes above 127 are never
// letters. Readers report failure through CODE (integers, reals) or -1 (HEXTODEC); nothing throws
// and nothing prints.
#ifndef VANTORA_STRINGS_TOVSTRING_H
#define VANTORA_STRINGS_TOVSTRING_H

#include <cstdint>
#include <string>

namespace tovstring {

// The library's version text, "2.00".
extern const std::string SOFTWARE_VERSION;
// The hexadecimal digit table "0123456789ABCDEF"; a digit's value is its position minus 1.
extern const std::string HEXSTR;
// Outcome of the last ATOB, ATOI, ATOL or ATOR call: 0 when the text was read as a number,
// otherwise the failing 1-based position in the trimmed text, or 256 for a trimmed text longer
// than 255 characters. 0 at start.
extern int32_t CODE;

// ---- Trimming, tokens and integer text -------------------------------------------------------

std::string LTRIM(const std::string& S);
std::string LTRIM(const std::string& S, char C);
std::string RTRIM(const std::string& S);
std::string RTRIM(const std::string& S, char C);
std::string TRIM(const std::string& S);
std::string TRIM(const std::string& S, char C);
std::string ALLTRIM(const std::string& S);
std::string ALLTRIM(const std::string& S, char C);

std::string STOKEN(char C, std::string& S);
std::string STOKEN(const std::string& S1, std::string& S2);

std::string N2S(int32_t L);
std::string CN2S(int32_t L, uint8_t W);

// ---- Case, repetition and justification ------------------------------------------------------

std::string UPPER(const std::string& LWR);
std::string LOWER(const std::string& UPR);
std::string SPACE(uint8_t R);
std::string REPLICATE(const std::string& S, uint8_t R);
std::string LSET(const std::string& S, uint8_t L);
std::string RSET(const std::string& S, uint8_t L);
std::string CSET(const std::string& S, uint8_t L);
std::string LJUST(const std::string& S, uint8_t L);
std::string RJUST(const std::string& S, uint8_t L);
std::string CJUST(const std::string& S, uint8_t L);

// ---- Substrings, splicing and runs -----------------------------------------------------------

std::string SUBSTR(const std::string& S, uint8_t START, uint8_t LEN);
std::string MIDSTR(const std::string& S, uint8_t START, uint8_t LEN);
std::string MID(const std::string& S, uint8_t START, uint8_t LEN);
std::string LEFT(const std::string& S, uint8_t LEN);
std::string LEFTSTR(const std::string& S, uint8_t LEN);
std::string RIGHT(const std::string& S, uint8_t LEN);
std::string RIGHTSTR(const std::string& S, uint8_t LEN);
std::string STUFF(const std::string& S, uint8_t START, uint8_t DEL, const std::string& INS);
std::string CWEAVE(const std::string& S1, const std::string& S2);
void STRCAT(std::string& S1, const std::string& S2);
uint8_t COUNT_LEADING(char T, const std::string& S);
uint8_t COUNT_TRAILING(char T, const std::string& S);

// ---- Character classes and hexadecimal text --------------------------------------------------

bool ISALPHA(char C);
bool ISNUM(char C);
bool ISALPHANUM(char C);
bool ISDIGIT(char C);
bool ISALPHADIGIT(char C);
bool ISHEXNUM(char C);
std::string DECTOHEX(uint16_t W, const std::string& L, bool P);
std::string DECTOHEX(uint16_t W);
int32_t HEXTODEC(const std::string& H);

// ---- Real, boolean and file-size text --------------------------------------------------------

std::string R2S(double R);
std::string CR2S(double R, uint8_t W, uint8_t D);
double ATOR(const std::string& S);
std::string BOOTOSTR(bool B, const std::string& YESVALUE, const std::string& NOVALUE);
std::string BOOTOSTRYN(bool B);
std::string BOOTOSTRTF(bool B);
std::string SCALEFILESIZE(int64_t SZ);

// ---- Integer readers -------------------------------------------------------------------------

uint8_t ATOB(const std::string& S);
int32_t ATOI(const std::string& S);
int32_t ATOL(const std::string& S);

}  // namespace tovstring

#endif  // VANTORA_STRINGS_TOVSTRING_H
