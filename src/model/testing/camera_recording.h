// Camera recordings for the tests: a short H.264 + AAC file encoded by the
// ffmpeg tool, followed by the metadata trailer a camera writes.
#pragma once

#include <QString>
#include <cstdint>
#include <string>

#include "extra_info/serializer/metadata_serializer.h"

namespace repair::testing {

struct CameraRecording {
  int width = 1920;
  int height = 1080;
  QString rate = "30";  // frames per second as ffmpeg reads it ("30000/1001")
  // The "camera_type" display name; empty writes none.
  std::string camera;
  // Keys of the metadata record; they replace the camera's usual ones.
  extra_info::MetadataMap keys;
  // False: the container alone, as a phone or an editor writes it.
  bool trailer = true;
  // True: the recording stops where its index would begin (power lost while
  // recording): the frames are there, the container cannot be opened.
  bool damaged = false;
  // A still picture (an image file of width x height) the frames show, in
  // place of the test pattern; encoded close to losslessly.
  QString picture;
  // An MP4 (index last) to take the pictures and sound from, in place of the
  // test pattern or picture of the given size and rate.
  QString clip;
};

// A two-lens or one-lens offset of the legacy layout over a frame of the
// given size, in the layout's order (radius, centre x, centre y, then the
// turns about z, y and x): the lens circles centred on their halves of the
// frame, the first of two lenses turned about x to face backwards, the lens
// type in the closing field with the lens version above it.
std::string LegacyOffset(int lens_count, int width, int height, int lens_type);

extra_info::MetadataValue Int32Value(int32_t value);
extra_info::MetadataValue PairValue(int32_t first, int32_t second);

// Appends the metadata trailer of the recording's camera keys to a file made
// elsewhere; false when the trailer writer fails.
bool AppendCameraTrailer(const QString& path, const CameraRecording& recording);

// Writes the recording; false when the encoder or the trailer writer fails.
// Files of one size and rate are encoded once per test binary and copied.
bool WriteCameraRecording(const QString& path, const CameraRecording& recording);

}  // namespace repair::testing
