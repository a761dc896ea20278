#include "vslam/io/trajectory_writer.h"

#include <cmath>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>

#include <Eigen/Geometry>
#include <spdlog/spdlog.h>

#include "vslam/data/keyframe.h"
#include "vslam/data/map_database.h"
#include "vslam/io/trajectory_line.h"
#include "vslam/util/converter.h"

namespace vslam {
namespace io {

namespace {
// Timestamps of an input image and of a recorded frame match within this tolerance (seconds).
constexpr double time_tolerance = 0.005;

// Warns of every run of frame ids missing between the tracked frames; a frame marked lost is
// passed over without counting as missing.
template <typename KeyframeMap, typename LostMap>
void log_skipped_frames(const KeyframeMap& ref_keyfrms, const LostMap& lost) {
    if (ref_keyfrms.empty()) {
        return;
    }
    unsigned int expected_offset = ref_keyfrms.begin()->first;
    unsigned int last_written = 0;
    unsigned int i = 0;
    for (auto it = ref_keyfrms.begin(); it != ref_keyfrms.end(); ++it, ++i) {
        const unsigned int id = it->first;
        if (lost.at(id)) {
            continue;
        }
        if (expected_offset + i != id) {
            spdlog::warn("frame(s) from {} to {} was/were skipped", last_written + 1, id - 1);
            expected_offset = id - i;
        }
        last_written = id;
    }
}
} // namespace

void trajectory_writer::write_rotation_line(const Eigen::Matrix3d& rot, double timestamp, std::ostream& os,
                                            unsigned int& line_count) {
    write_trajectory_line(rot, timestamp, os, line_count);
}

void trajectory_writer::dump_frame_trajectory(const std::string& path, const std::string& format,
                                              const std::vector<double>& timestamps,
                                              const rotation_list& rotations) const {
    // The whole-map lock: no keyframe pose changes while the lines are composed.
    std::lock_guard<std::mutex> map_lock(data::map_database::global_mutex);
    const data::frame_statistics stats = map_db_->get_frame_statistics();
    std::ofstream ofs(path, std::ios::out | std::ios::trunc);
    if (!ofs.is_open()) {
        spdlog::critical("cannot create a file at {}", path);
        throw std::runtime_error("cannot create a file at " + path);
    }
    const auto ref_keyfrms = stats.get_reference_keyframes();
    const auto rel_poses = stats.get_relative_poses();
    const auto frame_times = stats.get_timestamps();
    const auto lost = stats.get_lost_flags();

    // Recorded frames by timestamp: the camera-to-world rotation of each tracked one, and the
    // times of the frames the tracker reported lost.
    std::map<double, Eigen::Matrix3d, std::less<double>,
             Eigen::aligned_allocator<std::pair<const double, Eigen::Matrix3d>>>
        tracked;
    for (const auto& entry : ref_keyfrms) {
        const unsigned int id = entry.first;
        if (lost.at(id)) {
            continue;
        }
        const Eigen::Matrix4d pose_cw = rel_poses.at(id) * entry.second->get_pose_cw();
        tracked.emplace(frame_times.at(id), util::invert_pose(pose_cw).block<3, 3>(0, 0));
    }
    const auto find_tracked = [&tracked](double t) {
        auto it = tracked.lower_bound(t - time_tolerance);
        return (it != tracked.end() && it->first <= t + time_tolerance) ? it : tracked.end();
    };

    if (stats.get_num_valid_frames() == 0 || ref_keyfrms.empty()) {
        spdlog::warn("there are no valid frames, cannot dump frame trajectory");
    } else {
        spdlog::info("dump frame trajectory in \"{}\" format from frame {} to frame {} ({} frames)", format,
                     ref_keyfrms.begin()->first, ref_keyfrms.rbegin()->first, stats.get_num_valid_frames());
        log_skipped_frames(ref_keyfrms, lost);
    }

    const std::size_t num = std::min(timestamps.size(), rotations.size());
    if (timestamps.size() != rotations.size() || ref_keyfrms.size() != rel_poses.size()) {
        spdlog::error("the sizes of frame statistics are not matched");
    }
    // Before the first recorded frame the orientation is chained; SLAM orientations are then
    // expressed relative to the chain up to that frame, its own image's rotation included (the
    // images within the time tolerance of it fold into the chain without a line of their own).
    Eigen::Matrix3d before = Eigen::Matrix3d::Identity();
    bool chained_before = false;
    if (!ref_keyfrms.empty() && num > 0) {
        const double first_time = frame_times.at(ref_keyfrms.begin()->first);
        if (first_time > time_tolerance) {
            for (std::size_t j = 0; j < num && timestamps[j] < first_time + time_tolerance; ++j) {
                before = before * rotations[j].transpose();
                chained_before = chained_before || timestamps[j] < first_time - time_tolerance;
            }
        }
    }
    // Every image without a tracked frame (before tracking, lost, or after it) continues the
    // chain from the line before it by its own frame-to-frame rotation.
    unsigned int lines = 0;
    Eigen::Matrix3d last = Eigen::Matrix3d::Identity();
    for (std::size_t j = 0; j < num; ++j) {
        const auto it = find_tracked(timestamps[j]);
        if (it != tracked.end()) {
            last = chained_before ? Eigen::Matrix3d(before * it->second) : it->second;
        } else {
            last = last * rotations[j].transpose();
        }
        write_rotation_line(last, timestamps[j], ofs, lines);
    }
    // A file cut short (a full disk) would hand the re-render fewer orientations than frames.
    ofs.close();
    if (!ofs) {
        spdlog::critical("cannot write the file at {}", path);
        throw std::runtime_error("cannot write the file at " + path);
    }
}

} // namespace io
} // namespace vslam
