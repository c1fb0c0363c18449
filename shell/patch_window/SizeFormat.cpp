#include "shell/patch_window/SizeFormat.h"

#include <cmath>

float Mebibytes(int64_t bytes) {
    return static_cast<float>(bytes) * (1.0f / 1048576.0f);
}

std::string FormatF1(float value) {
    // A float times 10 is exact in a double, so the rounding below sees the
    // float's exact value; printf's "%.1f" would round exact halves to even.
    double tenths = std::round(static_cast<double>(value) * 10.0);
    bool negative = tenths < 0;
    auto magnitude = static_cast<uint64_t>(std::fabs(tenths));
    std::string out = negative ? "-" : "";
    out += std::to_string(magnitude / 10) + "." + std::to_string(magnitude % 10);
    return out;
}
