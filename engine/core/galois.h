#pragma once
// GF(2^8) with reduction polynomial x^8 + x^4 + x^3 + x^2 + 1 (0x11D) and generator 2: the field of the
// RAID 6 P+Q syndrome, which the RAID engine and the RAID-Z reader both rebuild lost blocks with. The log
// and antilog tables are built once, on first use.
#include <cstdint>

// The product of two field elements; 0 when either is 0 or lies outside 0..255.
int32_t GaloisMult(int32_t a, int32_t b);
// The quotient a / b; 0 when a is 0, -1 when b is 0 (a division by zero), 0 for an argument outside 0..255.
int32_t GaloisDiv(int32_t a, int32_t b);
// 2 to the power n (the antilog at n mod 255); a negative n counts back from 255.
int32_t GaloisPow2(int64_t n);
