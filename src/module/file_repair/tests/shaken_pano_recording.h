// A hand-held dual-fisheye camera's recording: two back-to-back lenses whose
// heading sways and drifts while pitch and roll sway, in a textured scene,
// with beeps of 0.1 s every half second in its sound; written as the camera
// writes it (H.264 + AAC with the camera's trailer and the rig's offset),
// both lenses in one picture or one file a lens (`_00_` and `_10_`), with its
// damaged copy and a healthy half-second reference of the camera.
#pragma once

#include <QString>
#include <Eigen/Geometry>
#include <cstdint>
#include <vector>

namespace repair::testing {

struct ShakenPanoShape {
  int side = 480;  // one lens; both side by side make a 2 side x side picture
  int fps = 30;
  int frames = 60;
  int encoderThreads = 1;  // 1 keeps the fixture's bytes the same on every machine
  int64_t bitRate = 0;     // bits a second of a file, held to over every second as a camera does; 0: at `quality`
  double quality = 16;     // the encoder's constant rate factor without a held bit rate (16: near-lossless)
  double grain = 40;       // the scene's fine grain, levels of standard deviation
  bool fileALens = false;  // each lens in a side x side file of its own
  // The encoder's picture structure; negative: the encoder's own defaults
  // (a key picture every 250 and B-pictures, as most cameras record).
  int keyInterval = 15;
  int bFrames = 0;
};

// The files of one recorded stream: the whole recording or one lens.
struct ShakenPanoFiles {
  QString clip;       // the plain recording, without the trailer
  QString healthy;    // the recording with its trailer
  QString damaged;    // the same, ending where its index would begin
  QString reference;  // half a second of the same camera, with its trailer
};

struct ShakenPanoRecording : ShakenPanoFiles {
  ShakenPanoFiles secondLens;          // the `_10_` files of a recording of one file a lens
  std::vector<Eigen::Matrix3d> turns;  // the camera's turn in every frame
};

// The camera's turn in frame k.
Eigen::Matrix3d ShakenCameraTurn(int k);

// The recording's files in `dir`; empty names when a tool or a writer fails.
ShakenPanoRecording MakeShakenPanoRecording(const QString& dir, const ShakenPanoShape& shape);

// Zeroes `bytes` bytes of a recording's media data from `fraction` of the
// way through it (as a card's lost clusters do); false when the file holds no
// media data that long.
bool ZeroMediaStretch(const QString& path, double fraction, int64_t bytes);

}  // namespace repair::testing
