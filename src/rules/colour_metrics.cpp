/*
 * Measures how colours look by taking their 8-bit components to linear light and working from
 * there. The luminance weights feed the contrast ratio, while the vision matrices and the Lab
 * conversion feed the colour difference. For a perceived difference, each colour is simulated for
 * the given vision, rounded back to bytes, converted to Lab and then compared. The functions share
 * only constants, so they can be called in any order.
 */
#include "colour_metrics.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace colour_metrics {
namespace {
using Matrix = std::array<std::array<double, 3>, 3>;

// Machado, Oliveira and Fernandes (2009), severity 1.0, for linear RGB.
constexpr Matrix protanopia_matrix{
    {{0.152286, 1.052583, -0.204868}, {0.114503, 0.786281, 0.099216}, {-0.003882, -0.048116, 1.051998}}};
// As in the other two matrices, each row sums to 1 within rounding, so greys stay grey. Negative
// weights can push a result outside 0 to 1, which encoded() clamps.
constexpr Matrix deuteranopia_matrix{
    {{0.367322, 0.860646, -0.227968}, {0.280085, 0.672501, 0.047413}, {-0.011820, 0.042940, 0.968881}}};
constexpr Matrix tritanopia_matrix{
    {{1.255528, -0.076749, -0.178779}, {-0.078411, 0.930809, 0.147602}, {0.004733, 0.691367, 0.303900}}};

double radians(double degrees) { return degrees * std::numbers::pi / 180.0; }
double degrees(double radians) { return radians * 180.0 / std::numbers::pi; }

// Hue angle in degrees, 0 to 360; 0 for a grey.
double hue(double a, double b) {
  if (a == 0.0 && b == 0.0) return 0.0;
  const double h = degrees(std::atan2(b, a));
  // atan2 gives -180 to 180, so a = 0, b = -1 yields -90 and becomes 270.
  return h < 0 ? h + 360.0 : h;
}

double lab_f(double t) {
  constexpr double delta = 6.0 / 29.0;
  // The cube root is too steep near zero, so a straight line takes over there; both branches give
  // 6/29 at the join. Black gets 4/29, which makes its lightness 116 * 4/29 - 16 = 0.
  return t > delta * delta * delta ? std::cbrt(t) : t / (3 * delta * delta) + 4.0 / 29.0;
}
}  // namespace

double linear(unsigned char component) {
  const double c = component / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

unsigned char encoded(double linear_value) {
  // Clamping comes first, since pow of a negative base with this exponent would give NaN and a
  // value above 1 would not fit a byte.
  const double v = std::clamp(linear_value, 0.0, 1.0);
  const double c = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
  return static_cast<unsigned char>(std::lround(c * 255.0));
}

double luminance(color::Color c) { return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b); }

double contrast_ratio(color::Color a, color::Color b) {
  const double la = luminance(a);
  const double lb = luminance(b);
  // Taking the larger luminance for the top makes the argument order irrelevant, and the 0.05
  // keeps black from dividing by zero.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

color::Color simulated(color::Color c, Vision vision) {
  const Matrix* matrix = nullptr;
  switch (vision) {
    // Normal vision returns the exact input; the other cases each choose a matrix for the mixing
    // below.
    case Vision::normal: return c;
    case Vision::protanopia: matrix = &protanopia_matrix; break;
    case Vision::deuteranopia: matrix = &deuteranopia_matrix; break;
    case Vision::tritanopia: matrix = &tritanopia_matrix; break;
  }
  const std::array<double, 3> in{linear(c.r), linear(c.g), linear(c.b)};
  std::array<unsigned char, 3> out{};
  for (std::size_t row = 0; row < 3; ++row) {
    const auto& m = (*matrix)[row];
    out[row] = encoded(m[0] * in[0] + m[1] * in[1] + m[2] * in[2]);
  }
  return {out[0], out[1], out[2]};
}

Lab lab(color::Color c) {
  const double r = linear(c.r);
  const double g = linear(c.g);
  const double b = linear(c.b);
  // sRGB to XYZ, then relative to the D65 white.
  const double x = (0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047;
  const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
  const double z = (0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883;
  const double fx = lab_f(x);
  const double fy = lab_f(y);
  const double fz = lab_f(z);
  return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

// Sharma, Wu and Dalal's statement of the formula, step for step.
double ciede2000(const Lab& first, const Lab& second) {
  const double c1 = std::hypot(first.a, first.b);
  const double c2 = std::hypot(second.a, second.b);
  const double c_mean7 = std::pow((c1 + c2) / 2, 7);
  // Raises a by up to half for near-greys and fades out for strong colours: mean chroma 0 gives
  // 0.5, 25 gives about 0.15.
  const double g = 0.5 * (1 - std::sqrt(c_mean7 / (c_mean7 + std::pow(25.0, 7))));
  const double a1 = (1 + g) * first.a;
  const double a2 = (1 + g) * second.a;
  const double c1p = std::hypot(a1, first.b);
  const double c2p = std::hypot(a2, second.b);
  const double h1 = hue(a1, first.b);
  const double h2 = hue(a2, second.b);
  // If either chroma is zero its hue means nothing, so the hue difference is taken as 0.
  const bool grey = c1p * c2p == 0;

  double dh = grey ? 0.0 : h2 - h1;
  // Takes the short way round the circle: hues 350 and 10 give -340, which becomes 20.
  if (dh > 180) dh -= 360;
  if (dh < -180) dh += 360;
  const double dl = second.l - first.l;
  const double dc = c2p - c1p;
  const double d_big_h = 2 * std::sqrt(c1p * c2p) * std::sin(radians(dh / 2));

  const double l_mean = (first.l + second.l) / 2;
  const double c_mean = (c1p + c2p) / 2;
  double h_mean = h1 + h2;
  // The mean must lie on the short arc too: 350 and 20 average to 5, not 185. With a grey, the sum
  // is kept, which is simply the other colour's hue.
  if (!grey) {
    if (std::abs(h1 - h2) <= 180)
      h_mean = (h1 + h2) / 2;
    else
      h_mean = h1 + h2 < 360 ? (h1 + h2 + 360) / 2 : (h1 + h2 - 360) / 2;
  }
  const double t = 1 - 0.17 * std::cos(radians(h_mean - 30)) + 0.24 * std::cos(radians(2 * h_mean)) +
                   0.32 * std::cos(radians(3 * h_mean + 6)) - 0.20 * std::cos(radians(4 * h_mean - 63));
  const double d_theta = 30 * std::exp(-std::pow((h_mean - 275) / 25, 2));
  const double c_mean_7 = std::pow(c_mean, 7);
  const double rc = 2 * std::sqrt(c_mean_7 / (c_mean_7 + std::pow(25.0, 7)));
  const double sl = 1 + 0.015 * std::pow(l_mean - 50, 2) / std::sqrt(20 + std::pow(l_mean - 50, 2));
  const double sc = 1 + 0.045 * c_mean;
  const double sh = 1 + 0.015 * c_mean * t;
  // Couples chroma and hue for strong blues; d_theta peaks at 30 when the mean hue is 275 and
  // fades quickly away from it.
  const double rt = -std::sin(radians(2 * d_theta)) * rc;
  const double l_term = dl / sl;
  const double c_term = dc / sc;
  const double h_term = d_big_h / sh;
  return std::sqrt(l_term * l_term + c_term * c_term + h_term * h_term + rt * c_term * h_term);
}

double seen_difference(color::Color a, color::Color b, Vision vision) {
  return ciede2000(lab(simulated(a, vision)), lab(simulated(b, vision)));
}
}  // namespace colour_metrics
