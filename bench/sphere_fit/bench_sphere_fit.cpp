// Sphere-centre fit on a ball touched over a cap, as an operator calibrating a probe would touch a
// reference sphere: 25 points (the pole and three rings of eight at 20, 40 and 60 degrees from it,
// so the cap spans 120 degrees) on a sphere of radius 12.7, each coordinate disturbed by uniform
// noise of +-0.01. For each of a number of noise draws it reports the iterations the fit ran,
// whether it reached its tolerance, the time of one fit and the distance of the fitted centre from
// the true one.
//
// bench_sphere_fit [draws] [noise]   (defaults 20 and 0.01)
#include "kinematics/CMath.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

constexpr double Radius = 12.7;
constexpr double DegToRad = 3.14159265358979323846 / 180.0;
const orvix::Point TrueCentre{125.0, -40.0, 310.0};

orvix::PointList touchedCap(std::mt19937& random, double noise)
{
    std::uniform_real_distribution<double> jitter(-noise, noise);
    orvix::PointList points{{0, 0, 0}};  // row 0 is not read by the fit
    auto touch = [&](double tilt, double turn) {
        points.push_back({TrueCentre[0] + Radius * std::sin(tilt) * std::cos(turn) + jitter(random),
                          TrueCentre[1] + Radius * std::sin(tilt) * std::sin(turn) + jitter(random),
                          TrueCentre[2] + Radius * std::cos(tilt) + jitter(random)});
    };
    touch(0, 0);
    for (double tiltDeg : {20.0, 40.0, 60.0})
        for (int k = 0; k < 8; ++k)
            touch(tiltDeg * DegToRad, (45.0 * k + tiltDeg / 2) * DegToRad);
    return points;
}

double distance(const orvix::Point& a, const orvix::Point& b)
{
    return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

}  // namespace

int main(int argc, char** argv)
{
    const int draws = argc > 1 ? std::atoi(argv[1]) : 20;
    const double noise = argc > 2 ? std::atof(argv[2]) : 0.01;
    std::mt19937 random(20261214);
    std::vector<double> times, offsets;
    std::printf("draw  iterations  reached  time[ms]  centre offset\n");
    for (int d = 0; d < draws; ++d) {
        const orvix::PointList points = touchedCap(random, noise);
        const auto start = std::chrono::steady_clock::now();
        const orvix::SphereFit fit = orvix::fitSphereCentre(points);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        const double offset = distance(fit.centre, TrueCentre);
        times.push_back(ms);
        offsets.push_back(offset);
        std::printf("%4d  %10d  %7s  %8.3f  %.4f (%+.4f %+.4f %+.4f)\n", d, fit.iterations, fit.reached ? "yes" : "no",
                    ms, offset, fit.centre[0] - TrueCentre[0], fit.centre[1] - TrueCentre[1],
                    fit.centre[2] - TrueCentre[2]);
    }
    std::sort(times.begin(), times.end());
    std::sort(offsets.begin(), offsets.end());
    std::printf("median time %.3f ms, median offset %.4f, largest offset %.4f\n", times[times.size() / 2],
                offsets[offsets.size() / 2], offsets.back());
    return 0;
}
