#pragma once
// How colours look to people: the contrast of two colours as the accessibility guidelines
// measure it, how a colour appears with each kind of dichromacy, and how far apart two colours
// look. Used to check that each palette keeps apart what a player must tell apart.
#include "color.hpp"

namespace colour_metrics {
enum class Vision { normal, protanopia, deuteranopia, tritanopia };

// sRGB component 0-255 to linear light 0-1, and back (rounded, clamped).
double linear(unsigned char component);
unsigned char encoded(double linear_value);

// Relative luminance, 0 (black) to 1 (white).
double luminance(color::Color c);
// (lighter + 0.05) / (darker + 0.05): 1 for equal colours, 21 for black on white.
double contrast_ratio(color::Color a, color::Color b);

// The colour as a person with full dichromacy of this kind sees it, on a screen: the
// Machado-Oliveira-Fernandes model at severity 1, applied to linear light.
color::Color simulated(color::Color c, Vision vision);

struct Lab {
  double l, a, b;
};
// CIE L*a*b* under D65.
Lab lab(color::Color c);
// CIEDE2000 colour difference; about 1 is the smallest difference a person notices side by side.
double ciede2000(const Lab& first, const Lab& second);
// The difference of two colours as a person with this vision sees them.
double seen_difference(color::Color a, color::Color b, Vision vision);
}  // namespace colour_metrics
