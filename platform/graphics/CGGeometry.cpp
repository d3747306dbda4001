#include "platform/graphics/CGGeometry.h"

#include <cstdio>
#include <cstdlib>

namespace {
// Numbers as the platform prints them: "%g"-style, no trailing zeros.
std::string num(CGFloat v) {
    if (v == 0) v = 0;  // no "-0"
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    // Shortest form that reads back the same.
    for (int prec = 1; prec <= 17; ++prec) {
        char b2[64];
        std::snprintf(b2, sizeof b2, "%.*g", prec, v);
        if (std::strtod(b2, nullptr) == v) return b2;
    }
    return buf;
}
}  // namespace

std::string NSStringFromCGPoint(CGPoint p) { return "{" + num(p.x) + ", " + num(p.y) + "}"; }
std::string NSStringFromCGSize(CGSize s) { return "{" + num(s.width) + ", " + num(s.height) + "}"; }
std::string NSStringFromCGRect(CGRect r) {
    return "{" + NSStringFromCGPoint(r.origin) + ", " + NSStringFromCGSize(r.size) + "}";
}
