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
  // A file to take the frames from in place of the encoded test clip; its
  // size and rate are the ones above.
  QString clip;
};

// A two-lens or one-lens offset of the legacy layout over a frame of the
// given size: the lens circles centred on their halves of the frame, the
// lens type in the closing field with the lens version above it.
std::string LegacyOffset(int lens_count, int width, int height, int lens_type);

extra_info::MetadataValue Int32Value(int32_t value);
extra_info::MetadataValue PairValue(int32_t first, int32_t second);

// Writes the recording; false when the encoder or the trailer writer fails.
// Files of one size and rate are encoded once per test binary and copied.
bool WriteCameraRecording(const QString& path, const CameraRecording& recording);

}  // namespace repair::testing
