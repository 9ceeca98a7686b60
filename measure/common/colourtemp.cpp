#include "measure/common/colourtemp.h"

#include <cmath>

// Robertson's table of isotemperature lines (A. R. Robertson, "Computation of
// correlated color temperature and distribution temperature", JOSA 58, 1968),
// with the corrected u = 0.24792 on the line of 325 mired. The line of 0 mired
// is kept as the smallest normal double so that its reciprocal stays finite.
const double rt[31] = {
    2.2250738585072014e-308, 10.0e-6, 20.0e-6, 30.0e-6, 40.0e-6, 50.0e-6,
    60.0e-6, 70.0e-6, 80.0e-6, 90.0e-6, 100.0e-6, 125.0e-6,
    150.0e-6, 175.0e-6, 200.0e-6, 225.0e-6, 250.0e-6, 275.0e-6,
    300.0e-6, 325.0e-6, 350.0e-6, 375.0e-6, 400.0e-6, 425.0e-6,
    450.0e-6, 475.0e-6, 500.0e-6, 525.0e-6, 550.0e-6, 575.0e-6,
    600.0e-6,
};

const UVT uvt[31] = {
    {0.18006, 0.26352, -0.24341}, {0.18066, 0.26589, -0.25479},
    {0.18133, 0.26846, -0.26876}, {0.18208, 0.27119, -0.28539},
    {0.18293, 0.27407, -0.30470}, {0.18388, 0.27709, -0.32675},
    {0.18494, 0.28021, -0.35156}, {0.18611, 0.28342, -0.37915},
    {0.18740, 0.28668, -0.40955}, {0.18880, 0.28997, -0.44278},
    {0.19032, 0.29326, -0.47888}, {0.19462, 0.30141, -0.58204},
    {0.19962, 0.30921, -0.70471}, {0.20525, 0.31647, -0.84901},
    {0.21142, 0.32312, -1.0182},  {0.21807, 0.32909, -1.2168},
    {0.22511, 0.33439, -1.4512},  {0.23247, 0.33904, -1.7298},
    {0.24010, 0.34308, -2.0637},  {0.24792, 0.34655, -2.4681},
    {0.25591, 0.34951, -2.9641},  {0.26400, 0.35200, -3.5814},
    {0.27218, 0.35407, -4.3633},  {0.28039, 0.35577, -5.3762},
    {0.28863, 0.35714, -6.7262},  {0.29685, 0.35823, -8.5955},
    {0.30505, 0.35907, -11.324},  {0.31320, 0.35968, -15.628},
    {0.32129, 0.36011, -23.325},  {0.32931, 0.36038, -40.770},
    {0.33724, 0.36051, -116.45},
};

float XYZtoCorColorTemp(const double xyz[3]) {
  const double x = xyz[0], y = xyz[1], z = xyz[2];
  if (x < 1e-20 && y < 1e-20 && z < 1e-20) return -1.0f;
  const double d = (15.0 * y + x) + 3.0 * z;
  const double us = 4.0 * x / d;
  const double vs = 6.0 * y / d;

  // Signed distance of (us, vs) from each line in turn; the first change of
  // sign brackets the point between lines i-1 and i. A NaN never compares, so
  // it never stops the search.
  double dm = 0.0;
  double di = 0.0;
  int i = 0;
  for (; i < 31; ++i) {
    di = (vs - uvt[i].v) - (us - uvt[i].u) * uvt[i].t;
    if (i > 0 && ((di < 0.0 && dm >= 0.0) || (di >= 0.0 && dm < 0.0))) break;
    dm = di;
  }
  if (i == 31) return -1.0f;

  dm = dm / std::sqrt(uvt[i - 1].t * uvt[i - 1].t + 1.0);
  di = di / std::sqrt(uvt[i].t * uvt[i].t + 1.0);
  const double p = dm / (dm - di);
  const double reciprocal = p * (rt[i] - rt[i - 1]) + rt[i - 1];
  return static_cast<float>(1.0 / reciprocal);
}

int temperature_row(float t) {
  const float a = std::fabs(t);
  if (a >= static_cast<float>(kTemperatureRows)) return kTemperatureRows - 1;
  if (!(a >= static_cast<float>(kLowestTemperatureRow))) return kLowestTemperatureRow;
  return static_cast<int>(a);
}
