// The sensor records of a loop video: one kind of trailer frame read from
// every segment of its playlist, joined into one time-ordered run, and the
// raw-data objects over the joined records.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Source/raw_data_buffer.h"
#include "Stabilization/exposure_raw_data.h"
#include "Stabilization/gyro_raw_data.h"
#include "awl/buffer_ref.h"
#include "editor2/EmPlaylist.h"

namespace olmrender {
namespace AssetUtil {

using Playlist = std::shared_ptr<cvn::EmPlaylist>;

// The first video frame's camera-clock time (ms) of each segment; 0 for a
// segment whose trailer does not parse. Empty for an empty playlist.
std::vector<double> ReadFirstFrameTimestampOffset(const Playlist& playlist,
                                                  const std::string& cacheDir);

// frameType 3 or 15. File-backed: one buffer per segment over its frame in
// the file, nothing cut at the joins; otherwise the joined records in memory.
std::shared_ptr<GyroRawData> ReadGyroData(const Playlist& playlist, int gyroType, bool rawGyro,
                                          bool fileBacked, int frameType,
                                          const std::string& cacheDir);
// frameType 4 or 12; timeScale 1000 for microsecond record times, else 1.
std::shared_ptr<FixedExposureRawData> ReadExposureData(const Playlist& playlist, int frameType,
                                                       const std::string& cacheDir,
                                                       float timeScale);
std::shared_ptr<FixedTimelapseRawData> ReadTimelapseData(const Playlist& playlist,
                                                         const std::string& cacheDir);
std::shared_ptr<FixedThreeARawData> ReadThreeAData(const Playlist& playlist,
                                                   const std::string& cacheDir);

// The joined records of one frame type; empty when any segment fails.
awl::WritableBufferRef ReadGyroFrames(const Playlist& playlist, bool rawGyro,
                                      const std::string& cacheDir);
awl::WritableBufferRef ReadSecondaryGyroFrames(const Playlist& playlist, bool rawGyro,
                                               const std::string& cacheDir);
awl::WritableBufferRef ReadExposureFrames(const Playlist& playlist, const std::string& cacheDir);
awl::WritableBufferRef ReadSecondaryExposureFrames(const Playlist& playlist,
                                                   const std::string& cacheDir);
awl::WritableBufferRef ReadFramePtsFrames(const Playlist& playlist, const std::string& cacheDir);
awl::WritableBufferRef ReadThreeAFrames(const Playlist& playlist, const std::string& cacheDir);
awl::WritableBufferRef ReadGpsFrames(const Playlist& playlist, const std::string& cacheDir);
awl::WritableBufferRef ReadStarNumFrames(const Playlist& playlist, const std::string& cacheDir);
awl::WritableBufferRef ReadSpeedFrames(const Playlist& playlist, const std::string& cacheDir);

}  // namespace AssetUtil
}  // namespace olmrender
