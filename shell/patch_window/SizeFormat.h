#pragma once
// Byte counts as the patch window shows them: mebibytes in fixed-point
// notation with one digit after the point ("f1").

#include <cstdint>
#include <string>

// The byte count as a 32-bit float, times 2^-20.
float Mebibytes(int64_t bytes);
// Fixed point with one decimal; a value halfway between two tenths rounds away from zero.
std::string FormatF1(float value);
