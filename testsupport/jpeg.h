// Synthetic JPEG brackets: the scene of dng.h through a known camera response,
// each file carrying an EXIF block (Make, Model, ExposureTime, FNumber,
// ISOSpeedRatings, FocalLength) that dcraw's "-i -v" lists.
#pragma once

#include <string>
#include <vector>

#include "testsupport/dng.h"

// The response: exposure x (1 is white) becomes the byte
// round(255 * min(x, 1)^(1 / 2.2)); the scene is grey, so R = G = B.
int jpeg_response(double x);

// Exposure of a region of the given relative radiance in a shot:
// unit * relative * t * ISO/100 / N^2. The unit of jpeg_bracket() puts
// relative 10000 at 0.5 in its shortest shot.
constexpr double kJpegUnit = 3.2;
double jpeg_exposure(const SyntheticShot& shot, double relative, double unit = kJpegUnit);

// The APP1 segment's payload: "Exif\0\0" and a little-endian TIFF structure
// (IFD0 with Make and Model and the EXIF IFD with the shot's settings). A shot
// whose exposure time is 0 or less gets no ExposureTime, so that its listing
// has no "Shutter:" line.
std::string exif_payload(const SyntheticCamera& camera, const SyntheticShot& shot);

// JPEG bytes (quality 95) of the scene as the shot sees it, the EXIF block in
// an APP1 segment right after the start-of-image marker. The pixels follow
// picture_time when it is above 0, the shot's exposure time otherwise.
std::string jpeg_bytes(const SyntheticScene& scene, const SyntheticCamera& camera,
                       const SyntheticShot& shot, double unit = kJpegUnit, double picture_time = 0);

// Writes one shot; throws std::runtime_error when the file cannot be written.
void write_jpeg(const std::string& path, const SyntheticScene& scene, const SyntheticCamera& camera,
                const SyntheticShot& shot, double unit = kJpegUnit, double picture_time = 0);

// Five shots at f/8, ISO 100: 1/1000, 1/250, 1/60, 1/15 and 1/4 seconds.
std::vector<SyntheticShot> jpeg_bracket();

// Writes shot1.jpg .. shot<n>.jpg into dir; returns their names, in order.
std::vector<std::string> write_jpeg_bracket(const std::string& dir, const SyntheticScene& scene,
                                            const SyntheticCamera& camera,
                                            const std::vector<SyntheticShot>& shots);
