#include "platform/graphics/ShadowBlur.h"

#include <algorithm>
#include <cstring>
#include <vector>

void blurA8(unsigned char* data, int w, int h, int stride, int radius) {
    if (radius <= 0 || w <= 0 || h <= 0) return;
    std::vector<unsigned char> tmp(std::size_t(std::max(w, h)));
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < h; ++y) {
            unsigned char* row = data + y * stride;
            int sum = 0, n = 2 * radius + 1;
            for (int i = -radius; i <= radius; ++i) sum += row[std::clamp(i, 0, w - 1)] * (i >= 0 && i < w);
            for (int x = 0; x < w; ++x) {
                tmp[std::size_t(x)] = static_cast<unsigned char>(sum / n);
                int add = x + radius + 1, sub = x - radius;
                sum += (add < w ? row[add] : 0) - (sub >= 0 ? row[sub] : 0);
            }
            std::memcpy(row, tmp.data(), std::size_t(w));
        }
        for (int x = 0; x < w; ++x) {
            int sum = 0, n = 2 * radius + 1;
            for (int i = 0; i <= radius && i < h; ++i) sum += data[i * stride + x];
            for (int y = 0; y < h; ++y) {
                tmp[std::size_t(y)] = static_cast<unsigned char>(sum / n);
                int add = y + radius + 1, sub = y - radius;
                sum += (add < h ? data[add * stride + x] : 0) - (sub >= 0 ? data[sub * stride + x] : 0);
            }
            for (int y = 0; y < h; ++y) data[y * stride + x] = tmp[std::size_t(y)];
        }
    }
}

void blurA8AroundCoverage(unsigned char* data, int w, int h, int stride, int radius) {
    if (radius <= 0 || w <= 0 || h <= 0) return;
    // The covered box. Each pass spreads coverage by one radius each way, so after three passes
    // everything farther than three radii from the box is still clear, as it is in the whole-buffer
    // blur: blurring the box and that margin alone gives the same bytes.
    int left = w, right = -1, top = h, bottom = -1;
    for (int y = 0; y < h; ++y) {
        const unsigned char* row = data + y * stride;
        int x = 0;
        while (x < w && row[x] == 0) ++x;
        if (x == w) continue;
        int last = w - 1;
        while (row[last] == 0) --last;
        left = std::min(left, x);
        right = std::max(right, last);
        top = std::min(top, y);
        bottom = y;
    }
    if (right < 0) return;   // nothing covered: the blur of clear is clear
    const long margin = 3L * radius;
    int x0 = int(std::max(0L, left - margin)), x1 = int(std::min<long>(w - 1, right + margin));
    int y0 = int(std::max(0L, top - margin)), y1 = int(std::min<long>(h - 1, bottom + margin));
    blurA8(data + std::size_t(y0) * std::size_t(stride) + std::size_t(x0), x1 - x0 + 1, y1 - y0 + 1, stride, radius);
}
