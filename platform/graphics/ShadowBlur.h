#pragma once
// The blur under drawn shadows: three box-blur passes over an 8-bit coverage (A8) buffer, which
// approximate a Gaussian. Pixels outside the buffer count as clear.

// Blurs the whole buffer: w x h pixels, rows `stride` bytes apart, box radius `radius`.
void blurA8(unsigned char* data, int w, int h, int stride, int radius);

// The same result as blurA8, computed only where it can differ from clear: the covered pixels and
// three radii around them. A shadow's shape is usually a small part of its context.
void blurA8AroundCoverage(unsigned char* data, int w, int h, int stride, int radius);
