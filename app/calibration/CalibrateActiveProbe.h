#pragma once

#include <QString>

#include <array>
#include <cstdint>

namespace orvix {

class CalibrationCaller;

// The calibration of the active probe, over its two dialogs.

// Calibrates the active probe (offsets X, Y, Z, radius R, type letter): asks for the procedure
// (sphere or cone), tests the link and collects the points in the calibration dialog, both modal
// over `frmParent`. Result 0: calibrated and accepted, the new offsets in newXYZ; 1: the arm is
// not connected (newXYZ untouched); 2: no active probe, or the settings were cancelled (newXYZ
// untouched), or the calibration was cancelled or not accepted (-1 in all three).
int16_t CalibrateActiveProbe(CalibrationCaller& frmParent, double X, double Y, double Z, double R, const QString& type,
                             std::array<double, 3>& newXYZ);

}  // namespace orvix
