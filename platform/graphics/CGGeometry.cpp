#include "platform/graphics/CGGeometry.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {
// Numbers as the platform prints them: "%g"-style, no trailing zeros.
std::string num(CGFloat v) {
    if (v == 0) v = 0;  // no "-0"
    char buf[64];
    if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 1e15) {
        std::snprintf(buf, sizeof buf, "%.0f", v);
        return buf;
    }
    // The shortest form that reads back the same.
    for (int prec = 1; prec <= 17; ++prec) {
        std::snprintf(buf, sizeof buf, "%.*g", prec, v);
        if (std::strtod(buf, nullptr) == v) break;
    }
    return buf;
}
}  // namespace

std::string NSStringFromCGPoint(CGPoint p) { return "{" + num(p.x) + ", " + num(p.y) + "}"; }
std::string NSStringFromCGSize(CGSize s) { return "{" + num(s.width) + ", " + num(s.height) + "}"; }
std::string NSStringFromCGRect(CGRect r) {
    return "{" + NSStringFromCGPoint(r.origin) + ", " + NSStringFromCGSize(r.size) + "}";
}
