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
// Both are built first of all the static initialisers of a program (init_priority 101), so that
// a user's own static initialiser finds them filled. The routines never read them.
// Outcome of the last ATOB, ATOI, ATOL or ATOR call: 0 when the text was read as a number,
// otherwise the failing 1-based position in the trimmed text, or 256 for a trimmed text longer
// than 255 characters. 0 at start.
extern int32_t CODE;

// ---- Trimming, tokens and integer text -------------------------------------------------------

// LTRIM, RTRIM, TRIM (and its twin ALLTRIM) remove the character C, the space by default, from
// the start, the end or both ends of S. Inner occurrences stay; a text made only of C gives "".
// They cannot fail.
std::string LTRIM(const std::string& S);
std::string LTRIM(const std::string& S, char C);
std::string RTRIM(const std::string& S);
std::string RTRIM(const std::string& S, char C);
std::string TRIM(const std::string& S);
std::string TRIM(const std::string& S, char C);
std::string ALLTRIM(const std::string& S);
std::string ALLTRIM(const std::string& S, char C);

// STOKEN cuts the text before the first delimiter (C, or the whole text S1) off the source and
// returns it trimmed of spaces; the source loses the token and the delimiter, and is not trimmed.
// Without a delimiter the whole source is the token and the source becomes empty; an empty
// source gives "" and stays empty; an empty S1 is never found.
//   S = "a, b ,c": STOKEN(',', S) gives "a" and leaves " b ,c", then "b" leaving "c".
std::string STOKEN(char C, std::string& S);
std::string STOKEN(const std::string& S1, std::string& S2);

// N2S: L in decimal, "-" for negative values, no spaces. CN2S: the same with spaces in front up
// to W characters; a longer text is never cut. Neither can fail.
std::string N2S(int32_t L);
std::string CN2S(int32_t L, uint8_t W);

// ---- Case, repetition and justification ------------------------------------------------------

// UPPER and LOWER change the ASCII letters of the whole text; other bytes stay.
std::string UPPER(const std::string& LWR);
std::string LOWER(const std::string& UPR);
// SPACE: R spaces. REPLICATE: S repeated R times, but only as many whole copies as fit in 255
// characters, so REPLICATE("ab", 200) has 127 copies and an S over 255 characters gives "".
std::string SPACE(uint8_t R);
std::string REPLICATE(const std::string& S, uint8_t R);
// LSET, RSET and CSET set S left-aligned, right-aligned or centred into exactly L characters,
// padding with spaces or cutting characters from the far side (both sides for CSET). An odd
// surplus or excess goes to the end: CSET("ab", 5) gives " ab  ", CSET("abcdef", 3) "bcd".
std::string LSET(const std::string& S, uint8_t L);
std::string RSET(const std::string& S, uint8_t L);
std::string CSET(const std::string& S, uint8_t L);
// LJUST, RJUST and CJUST first remove the spaces on the aligned side (both for CJUST), then set
// the text: LJUST("ab  ", 3) gives "ab " since trailing spaces stay.
std::string LJUST(const std::string& S, uint8_t L);
std::string RJUST(const std::string& S, uint8_t L);
std::string CJUST(const std::string& S, uint8_t L);

// ---- Substrings, splicing and runs -----------------------------------------------------------

// SUBSTR (and its twins MIDSTR, MID): at most LEN characters from position START, where START
// 0 counts as 1; a START beyond the end or a LEN of 0 gives "".
std::string SUBSTR(const std::string& S, uint8_t START, uint8_t LEN);
std::string MIDSTR(const std::string& S, uint8_t START, uint8_t LEN);
std::string MID(const std::string& S, uint8_t START, uint8_t LEN);
// LEFT/LEFTSTR and RIGHT/RIGHTSTR: the first or last LEN characters, or all of a shorter S.
std::string LEFT(const std::string& S, uint8_t LEN);
std::string LEFTSTR(const std::string& S, uint8_t LEN);
std::string RIGHT(const std::string& S, uint8_t LEN);
std::string RIGHTSTR(const std::string& S, uint8_t LEN);
// STUFF removes DEL characters at START (none when START is 0 or beyond the end), then puts INS
// in at START; a START at or beyond the end of what remains appends INS instead:
//   STUFF("abcdef", 2, 3, "XY") gives "aXYef"; STUFF("abc", 2, 1, "X") gives "acX", not "aXc";
//   STUFF("abc", 0, 2, "X") gives "Xabc".
std::string STUFF(const std::string& S, uint8_t START, uint8_t DEL, const std::string& INS);
// CWEAVE takes the characters of S1 and S2 in turn: CWEAVE("abcd", "12") gives "a1b2cd".
std::string CWEAVE(const std::string& S1, const std::string& S2);
// STRCAT appends S2 to S1 in place.
void STRCAT(std::string& S1, const std::string& S2);
// COUNT_LEADING and COUNT_TRAILING: how many characters at the start or end of S equal T; a run
// longer than 255 counts as 255.
uint8_t COUNT_LEADING(char T, const std::string& S);
uint8_t COUNT_TRAILING(char T, const std::string& S);

// ---- Character classes and hexadecimal text --------------------------------------------------

// ISALPHA: an ASCII letter. ISNUM: one of "0123456789.-+". ISDIGIT: one of "0123456789".
// ISALPHANUM and ISALPHADIGIT: a letter or, respectively, ISNUM or ISDIGIT. ISHEXNUM: "0" to "9",
// "A" to "F" or "a" to "f". Bytes above 127 belong to no class.
bool ISALPHA(char C);
bool ISNUM(char C);
bool ISALPHANUM(char C);
bool ISDIGIT(char C);
bool ISALPHADIGIT(char C);
bool ISHEXNUM(char C);
// DECTOHEX: the prefix L and W in capital hexadecimal, two digits when the high byte is 0 and P
// is false, else four: DECTOHEX(255) gives "$FF", DECTOHEX(10, "0x", true) gives "0x000A".
std::string DECTOHEX(uint16_t W, const std::string& L, bool P);
std::string DECTOHEX(uint16_t W);
// HEXTODEC: the value of H after removing every "$" and the spaces at both ends; -1 for a text
// that is then empty or holds any other character. The value wraps modulo 2^32, so "FFFFFFFF"
// also gives -1 and only the last eight digits count.
int32_t HEXTODEC(const std::string& H);

// ---- Real, boolean and file-size text --------------------------------------------------------

// R2S: R with 17 correctly rounded significant digits in exponential form, a sign place first:
// R2S(0.1) gives " 1.0000000000000001E-001". Infinities and not-a-number give "+Inf", "-Inf" and
// "Nan" right-aligned in 24 characters.
std::string R2S(double R);
// CR2S: R with D decimals right-aligned in at least W characters, rounded half away from zero on
// the exact binary value, at most 17 significant digits and "0" beyond them:
//   CR2S(0.25, 0, 1) gives "0.3" but CR2S(2.675, 0, 2) gives "2.67" (2.675 is stored below it).
// A result over 255 characters is given in R2S's form with W - 7 digits (2 to 17) instead.
std::string CR2S(double R, uint8_t W, uint8_t D);
// ATOR: the double nearest to the decimal text S (sign, digits, "." and digits, exponent), or
// "Inf"/"Nan" in any case; sets CODE. On failure the result is 0 and CODE the failing position.
double ATOR(const std::string& S);
// BOOTOSTR: YESVALUE or NOVALUE as B is true or false; BOOTOSTRYN gives "Yes"/"No" and
// BOOTOSTRTF "True"/"False".
std::string BOOTOSTR(bool B, const std::string& YESVALUE, const std::string& NOVALUE);
std::string BOOTOSTRYN(bool B);
std::string BOOTOSTRTF(bool B);
// SCALEFILESIZE: SZ as a decimal size text ending in "b", "K", "M" or "G", with one decimal in
// the first decade of each step: 999 gives "999b", 1234 "1.2K", 12345678 "12M". Halves go to the
// even neighbour (1250 gives "1.2K"), and a value that reaches the next step keeps the lower
// letter (9999 gives "10.0K").
std::string SCALEFILESIZE(int64_t SZ);

// ---- Integer readers -------------------------------------------------------------------------

// ATOB, ATOI and ATOL (the twin of ATOI) read S after trimming its spaces: tabs and spaces, an
// optional sign, an optional base prefix ("$", "x", "X" or "0x" for 16, "%" for 2, "&" for 8),
// then digits of that base to the end; a NUL after at least one digit ends them early. Every
// call sets CODE; a failure gives 0. ATOB refuses a "-". The magnitude may reach 2^63 - 1 in
// decimal (2^63 after "-"; 2^64 - 1 for ATOB) and 2^64 - 1 in other bases; the result keeps its
// low 8 or 32 bits, so ATOB("300") gives 44 with CODE 0.
//   ATOI(" 42 ") gives 42; ATOI("0x1F") gives 31; ATOI("12abc") gives 0 with CODE 3.
uint8_t ATOB(const std::string& S);
int32_t ATOI(const std::string& S);
int32_t ATOL(const std::string& S);

}  // namespace tovstring

#endif  // VANTORA_STRINGS_TOVSTRING_H
