#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <Eigen/Core>
#include <Eigen/StdVector>
#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>
#include <yaml-cpp/yaml.h>

#include "vslam/module/f2f_quality.h"

namespace wordtree {
class Vocabulary;
}

namespace vslam {

class config;
class tracking_module;
class mapping_module;
class global_optimization_module;

namespace camera {
class base;
}
namespace data {
class frame;
class camera_database;
class orb_params_database;
class map_database;
class bow_database;
} // namespace data
namespace feature {
struct orb_params;
class orb_extractor;
} // namespace feature
namespace io {
class map_database_io_base;
}
namespace marker_detector {
class base;
}
namespace publish {
class frame_publisher;
class map_publisher;
} // namespace publish

// The entry of the SLAM library: builds and owns the camera, databases, vocabulary, extractor and
// modules from a configuration, runs the mapping and global optimisation threads, tracks
// monocular images on the caller's thread and saves maps and the per-frame trajectory.
class system {
public:
    using rotation_list = std::vector<Eigen::Matrix3d, Eigen::aligned_allocator<Eigen::Matrix3d>>;

    system(const std::shared_ptr<config>& cfg, const std::string& vocab_file_path);
    ~system();
    system(const system&) = delete;
    system& operator=(const system&) = delete;

    void startup(bool need_initialize = true);
    void shutdown();

    // Camera-to-world pose of the image, empty when it was not tracked. An empty image, one that is
    // not 8-bit with one channel (or three or four the camera's colour order turns grey), and a
    // mask that is not an 8-bit image of the image's size are refused with a warning.
    std::shared_ptr<Eigen::Matrix4d> feed_monocular_frame(const cv::Mat& img, double timestamp,
                                                          const cv::Mat& mask = cv::Mat());

    camera::base* get_camera() const { return camera_; }
    Eigen::Matrix3d get_f2f_rotation() const { return f2f_rotation_; }
    // How well the last frame's frame-to-frame rotation is supported.
    const module::f2f_quality& get_f2f_quality() const { return f2f_quality_; }
    // While held, the frames fed are pictures known to be concealed in part: each is measured
    // frame to frame only, the map takes none of them, and the first frame fed after the hold is
    // measured from the last one before it as well (see module::tracking_module::hold_f2f_reference).
    void hold_f2f_reference(bool hold);
    // While set, the frames fed are pictures known to be concealed in a part that their mask
    // leaves out: each is tracked, but the map takes none of them (see
    // module::tracking_module::keep_frames_out_of_map).
    void keep_frames_out_of_map(bool keep);
    // The last frame's rotation from the last frame before a hold that it ended, and how well it
    // is supported (nothing measured when it ended no hold).
    Eigen::Matrix3d get_f2f_rotation_across_hold() const { return f2f_rotation_across_hold_; }
    const module::f2f_quality& get_f2f_quality_across_hold() const { return f2f_quality_across_hold_; }
    // 0 initialising, 1 tracking, 2 lost.
    int tracking_state() const;

    void disable_mapping_module();
    bool mapping_module_is_active() const;
    bool loop_bundle_adjustment_is_running() const;
    // Nothing in this system requests termination.
    bool terminate_is_requested() const { return false; }

    // Whether a module thread stopped on an error since startup, and its text.
    bool module_has_failed() const;
    std::string module_failure_message() const;

    void load_map_database(const std::string& path);
    // Raises std::runtime_error when the file cannot be written.
    void save_map_database(const std::string& path);
    // One line per given timestamp (see io::trajectory_writer); raises std::runtime_error
    // "cannot create a file at <path>".
    void save_frame_trajectory(const std::string& path, const std::string& format,
                               const std::vector<double>& timestamps, const rotation_list& rotations);

private:
    // Deletes the owned objects in their fixed order.
    void release();
    void log_banner() const;
    // Extracts the image's features into the keypoint scratch list and makes its frame.
    data::frame build_monocular_frame(const cv::Mat& img, double timestamp, const cv::Mat& mask);
    std::shared_ptr<Eigen::Matrix4d> track_frame(const data::frame& frm, const cv::Mat& img);
    void pause_module_threads();
    void resume_module_threads();

    const std::shared_ptr<config> cfg_;
    camera::base* camera_ = nullptr;
    data::camera_database* cam_db_ = nullptr;
    feature::orb_params* orb_params_ = nullptr;
    data::orb_params_database* orb_params_db_ = nullptr;
    data::map_database* map_db_ = nullptr;
    wordtree::Vocabulary* bow_vocab_ = nullptr;
    data::bow_database* bow_db_ = nullptr;
    tracking_module* tracker_ = nullptr;
    mapping_module* mapper_ = nullptr;
    std::unique_ptr<std::thread> mapping_thread_;
    global_optimization_module* global_optimizer_ = nullptr;
    std::unique_ptr<std::thread> global_optimization_thread_;
    feature::orb_extractor* extractor_ = nullptr;
    // Built only when a marker model is configured and a marker detector is available.
    std::unique_ptr<marker_detector::base> marker_detector_;
    std::shared_ptr<publish::frame_publisher> frame_publisher_;
    std::shared_ptr<publish::map_publisher> map_publisher_;
    std::shared_ptr<io::map_database_io_base> map_database_io_;
    std::atomic<bool> system_is_running_{false};
    std::mutex mtx_mapping_;
    std::vector<cv::KeyPoint> keypts_;
    Eigen::Matrix3d f2f_rotation_ = Eigen::Matrix3d::Identity();
    module::f2f_quality f2f_quality_;
    Eigen::Matrix3d f2f_rotation_across_hold_ = Eigen::Matrix3d::Identity();
    module::f2f_quality f2f_quality_across_hold_;
};

} // namespace vslam
