/*
 * Assembles the SLAM pipeline from a configuration and drives it. The constructor builds the
 * camera, databases and modules and links the modules to one another; startup() then gives the
 * mapper and the global optimiser a thread each, while tracking stays on the caller's thread. An
 * image passes through checks, grey conversion and feature extraction into a frame, which the
 * tracker turns into a pose that is handed to the publishers and returned. Loading, saving and
 * trajectory output pause both module threads around their work on the shared map. The raw
 * pointers are owned here, apart from the camera and ORB parameter pointers, whose objects are
 * handed to their databases.
 */
#include "vslam/system.h"

#include <chrono>
#include <future>
#include <sstream>
#include <stdexcept>

#include <spdlog/spdlog.h>

#include "llog/stage_times.h"
#include "vslam/camera/equirectangular.h"
#include "vslam/camera/fisheye.h"
#include "vslam/camera/radial_division.h"
#include "vslam/camera/rectilinear.h"
#include "vslam/config.h"
#include "vslam/data/bow_database.h"
#include "vslam/data/bow_vocabulary.h"
#include "vslam/data/camera_database.h"
#include "vslam/data/frame.h"
#include "vslam/data/keypoint_grid.h"
#include "vslam/data/landmark.h"
#include "vslam/data/map_database.h"
#include "vslam/data/orb_params_database.h"
#include "vslam/feature/orb_extractor.h"
#include "vslam/feature/orb_params.h"
#include "vslam/io/map_database_io_msgpack.h"
#include "vslam/io/map_database_io_sqlite3.h"
#include "vslam/io/trajectory_writer.h"
#include "vslam/marker_detector/aruco.h"
#include "vslam/module/global_optimization_module.h"
#include "vslam/module/mapping_module.h"
#include "vslam/module/tracking_module.h"
#include "vslam/publish/frame_publisher.h"
#include "vslam/publish/map_publisher.h"
#include "vslam/util/converter.h"
#include "vslam/util/image_converter.h"
#include "vslam/util/yaml.h"
#include "vslam/wordtree/vocabulary.h"

namespace vslam {

namespace camera {

// The camera model named by the section's "model" key; an unknown name fails before anything is
// built.
std::unique_ptr<base> build_camera_model(const YAML::Node& camera_node) {
    // Reading the type stays outside the try block, so the debug message below concerns failures
    // of the model constructors alone.
    const model_type_t model_type = base::load_model_type(camera_node);
    try {
        switch (model_type) {
            case model_type_t::Perspective:
                return std::make_unique<perspective>(camera_node);
            case model_type_t::Fisheye:
                return std::make_unique<fisheye>(camera_node);
            case model_type_t::Equirectangular:
                return std::make_unique<equirectangular>(camera_node);
            case model_type_t::RadialDivision:
                return std::make_unique<radial_division>(camera_node);
        }
    }
    catch (const std::exception& e) {
        spdlog::debug("failed in loading camera model parameters: {}", e.what());
        throw;
    }
    // Reached only when the enum value matches none of the cases above.
    throw std::runtime_error("Invalid camera model: " + camera_node["model"].as<std::string>());
}

} // namespace camera

namespace io {

// Names are compared exactly and with case, so "SQLite3" is rejected with an exception.
std::shared_ptr<map_database_io_base> build_map_database_io(const std::string& map_format) {
    if (map_format == "sqlite3") {
        return std::make_shared<map_database_io_sqlite3>();
    }
    if (map_format == "msgpack") {
        return std::make_shared<map_database_io_msgpack>();
    }
    throw std::runtime_error("Invalid map format: " + map_format);
}

} // namespace io

namespace {

// The waits below wake at this interval to check whether the module has ended, since a module that
// stops may leave its future unfulfilled.
constexpr auto pause_slice = std::chrono::milliseconds(5);
constexpr auto start_slice = std::chrono::milliseconds(1);

// Waits for a pause in slices, giving up when the module ends instead of pausing.
template <typename Module>
void wait_for_pause(Module* module) {
    // A null module or one that has already ended gets no pause request, so the caller is not held
    // up.
    if (!module || module->is_terminated()) {
        return;
    }
    const std::shared_future<void> paused = module->async_pause();
    while (paused.wait_for(pause_slice) == std::future_status::timeout) {
        if (module->is_terminated()) {
            return;
        }
    }
}

// Waits until the module reports it ended (at once when it never ran or already stopped on a
// failure).
template <typename Module>
void wait_for_end(Module* module, const std::shared_future<void>& ended) {
    // Two signals can end the wait: the future becoming ready, or the module's own terminated
    // state seen after a slice runs out.
    while (ended.wait_for(pause_slice) == std::future_status::timeout) {
        if (module->is_terminated()) {
            return;
        }
    }
}

// Requests termination and waits until the module reports it ended.
template <typename Module>
void wait_for_termination(Module* module) {
    wait_for_end(module, module->async_terminate());
}

// Waits until the module's thread has begun its run (or has already stopped on a failure): a
// pause requested right after startup is then answered by the thread, not as if it had ended.
template <typename Module>
void wait_for_start(Module* module) {
    // A module counts as terminated before its run begins too, so that state alone cannot tell
    // "not started" from "stopped early". The failure check separates them; without it, a thread
    // that failed at once would keep this loop sleeping forever.
    while (module->is_terminated() && !module->has_failed()) {
        std::this_thread::sleep_for(start_slice);
    }
}

} // namespace

system::system(const std::shared_ptr<config>& cfg, const std::string& vocab_file_path) : cfg_(cfg) {
    spdlog::debug("CONSTRUCT: system");
    log_banner();

    spdlog::info("loading ORB vocabulary: {}", vocab_file_path);
    // Ownership leaves the smart pointer here; the raw pointer is deleted in release().
    bow_vocab_ = data::load_vocabulary(vocab_file_path).release();

    const YAML::Node& root = cfg_->yaml_node_;
    const YAML::Node system_node = util::section_or_empty(root, "System");
    const YAML::Node camera_node = util::section_or_empty(root, "Camera");

    // Everything built so far is released when a later step throws.
    struct partial {
        // C++ does not run the destructor of an object whose constructor threw, so ~system() would
        // not free the raw pointers. This guard calls release() while the stack unwinds, unless
        // done was set first.
        system* self;
        bool done = false;
        ~partial() {
            if (!done) {
                self->release();
            }
        }
    } guard{this};

    // The camera and the ORB parameters stay in local smart pointers until their databases exist,
    // so a throw in between still frees them.
    std::unique_ptr<camera::base> camera = camera::build_camera_model(camera_node);
    auto orb_params = std::make_unique<feature::orb_params>(util::section_or_empty(root, "Feature"));
    spdlog::info("load orb_params \"{}\"", orb_params->name_);

    cam_db_ = new data::camera_database();
    // The plain pointer must be taken before the move, which leaves the local smart pointer null.
    // The same order is needed for orb_params_ below.
    camera_ = camera.get();
    cam_db_->add_camera(std::move(camera));
    map_db_ = new data::map_database(util::read_or<unsigned int>(system_node, "min_num_shared_lms", 15));
    bow_db_ = new data::bow_database(bow_vocab_);
    orb_params_db_ = new data::orb_params_database();
    orb_params_ = orb_params.get();
    orb_params_db_->add_orb_params(std::move(orb_params));

    frame_publisher_ = std::make_shared<publish::frame_publisher>(cfg_, map_db_, 1024);
    map_publisher_ = std::make_shared<publish::map_publisher>(cfg_, map_db_);
    map_database_io_ =
        io::build_map_database_io(util::read_or<std::string>(system_node, "map_format", "msgpack"));

    tracker_ = new tracking_module(root, camera_, map_db_, bow_vocab_, bow_db_);
    mapper_ = new mapping_module(root["Mapping"], map_db_, bow_db_, bow_vocab_);
    global_optimizer_ = new global_optimization_module(map_db_, bow_db_, bow_vocab_, root,
                                                       camera_->setup_type_ != camera::setup_type_t::Monocular);

    const YAML::Node preprocessing = util::section_or_empty(root, "Preprocessing");
    // Written as a negated "greater than" so that NaN is refused together with zero and negative
    // factors; a test for "<= 0.0" would let NaN through. The factor is checked for RGBD setups
    // alone, and a missing key counts as 1.0.
    if (camera_->setup_type_ == camera::setup_type_t::RGBD &&
        !(util::read_or<double>(preprocessing, "depthmap_factor", 1.0) > 0.0)) {
        throw std::runtime_error("depthmap_factor must be greater than 0");
    }
    const auto mask_rectangles = util::read_mask_rectangles(preprocessing);
    const auto min_size = util::read_or<unsigned int>(preprocessing, "min_size", 800);
    extractor_ = new feature::orb_extractor(orb_params_, min_size, mask_rectangles);

    // Without a marker model or an available detector, marker_detector_ stays null and frames are
    // built with an empty marker map. A missing detector is a warning, not an error.
    if (cfg_->marker_model_) {
        if (marker_detector::aruco::is_available()) {
            spdlog::debug("marker detection: enabled");
            marker_detector_ = std::make_unique<marker_detector::aruco>(camera_, cfg_->marker_model_, 10, 0.1);
        } else {
            spdlog::warn("Valid marker_detector is not installed");
        }
    }

    // The modules refer to each other in a cycle, so no constructor order could supply every
    // pointer. They are linked once all three exist, and before startup() creates the threads that
    // may use the links.
    tracker_->set_mapping_module(mapper_);
    tracker_->set_global_optimization_module(global_optimizer_);
    mapper_->set_tracking_module(tracker_);
    mapper_->set_global_optimization_module(global_optimizer_);
    global_optimizer_->set_tracking_module(tracker_);
    global_optimizer_->set_mapping_module(mapper_);
    // Must stay the last statement: once it is set, the guard no longer frees anything.
    guard.done = true;
}

system::~system() {
    release();
    spdlog::debug("DESTRUCT: system");
}

// Works on a partly built object as well: the threads are tested before use, deleting a null
// pointer does nothing, and pointers are reset to null after deletion. It runs from the
// constructor's guard or from the destructor, not from both for one object.
void system::release() {
    // After shutdown() the thread has been joined and is no longer joinable, so this block is
    // skipped. Otherwise the join has to come before the reset below, because destroying a
    // joinable std::thread ends the whole process.
    if (global_optimization_thread_ && global_optimization_thread_->joinable()) {
        wait_for_termination(global_optimizer_);
        global_optimization_thread_->join();
    }
    global_optimization_thread_.reset();
    delete global_optimizer_;
    global_optimizer_ = nullptr;
    if (mapping_thread_ && mapping_thread_->joinable()) {
        // The contract is shutdown before destruction; a thread left running is stopped here.
        wait_for_termination(mapper_);
        mapping_thread_->join();
    }
    mapping_thread_.reset();
    delete mapper_;
    mapper_ = nullptr;
    // The tracker goes after both threads have been joined, as the other two modules were given a
    // pointer to it.
    delete tracker_;
    tracker_ = nullptr;
    // The databases and the vocabulary were handed to the modules as plain pointers, so they are
    // deleted after them. The vocabulary also outlives bow_db_, which was constructed with it.
    delete bow_db_;
    bow_db_ = nullptr;
    delete map_db_;
    map_db_ = nullptr;
    delete cam_db_;
    cam_db_ = nullptr;
    camera_ = nullptr;
    delete bow_vocab_;
    bow_vocab_ = nullptr;
    delete extractor_;
    extractor_ = nullptr;
    marker_detector_.reset();
    delete orb_params_db_;
    orb_params_db_ = nullptr;
    orb_params_ = nullptr;
}

void system::log_banner() const {
    std::ostringstream text;
    text << "visual SLAM system: monocular, stereo and RGBD tracking with mapping and loop closing\n"
         << "configuration:\n"
         << *cfg_ << "\n";
    // With a single string argument spdlog logs the text as it is, so braces in the configuration
    // are not read as format placeholders.
    spdlog::info(text.str());
}

// With need_initialize false the tracker begins in the lost state instead of initialising a new
// map, which suits a map loaded beforehand. That state is set before the threads exist. On return,
// each module thread has begun its run or has failed, which module_has_failed() can tell.
void system::startup(bool need_initialize) {
    spdlog::info("startup SLAM system");
    system_is_running_ = true;
    if (!need_initialize) {
        tracker_->set_lost();
    }
    mapping_thread_ = std::make_unique<std::thread>(&mapping_module::run, mapper_);
    global_optimization_thread_ = std::make_unique<std::thread>(&global_optimization_module::run, global_optimizer_);
    wait_for_start(mapper_);
    wait_for_start(global_optimizer_);
}

void system::shutdown() {
    // Both are asked to end before either is waited for.
    const std::shared_future<void> mapping_ended = mapper_->async_terminate();
    const std::shared_future<void> global_optimization_ended = global_optimizer_->async_terminate();
    wait_for_end(mapper_, mapping_ended);
    wait_for_end(global_optimizer_, global_optimization_ended);
    // A module reporting its end may still be returning from its thread function, so the join is
    // what guarantees that the thread is gone. It also makes the thread non-joinable, which lets
    // release() pass over it later.
    if (mapping_thread_ && mapping_thread_->joinable()) {
        mapping_thread_->join();
    }
    if (global_optimization_thread_ && global_optimization_thread_->joinable()) {
        global_optimization_thread_->join();
    }
    spdlog::info("shutdown SLAM system");
    system_is_running_ = false;
}

std::shared_ptr<Eigen::Matrix4d> system::feed_monocular_frame(const cv::Mat& img, double timestamp,
                                                              const cv::Mat& mask) {
    // The refusals here return before any feature is extracted, so the tracker does not see the
    // image and keypts_ and the frame-to-frame results keep the values of the previous frame.
    if (img.empty()) {
        spdlog::warn("preprocess: empty image");
        return nullptr;
    }
    // The extractor reads 8-bit grey images only: a colour image must be one the camera's colour
    // order turns grey.
    const bool colour = camera_->color_order_ != camera::color_order_t::Gray;
    // For example, an 8-bit three-channel image passes when the camera's colour order is not Gray
    // and is refused when it is, while a 16-bit image is refused in both cases.
    if (img.depth() != CV_8U || !(img.channels() == 1 || (colour && (img.channels() == 3 || img.channels() == 4)))) {
        spdlog::warn("preprocess: the image is not 8-bit with one channel{}", colour ? ", three or four" : "");
        return nullptr;
    }
    // An empty mask means that none was given, so it skips the size and type test.
    if (!mask.empty() && (mask.size() != img.size() || mask.type() != CV_8UC1)) {
        spdlog::warn("preprocess: the mask is not an 8-bit image of the image's size");
        return nullptr;
    }
    return track_frame(build_monocular_frame(img, timestamp, mask), img);
}

data::frame system::build_monocular_frame(const cv::Mat& img, double timestamp, const cv::Mat& mask) {
    CVN_STAGE_SCOPE("feature extraction");
    // Assigning a cv::Mat shares the pixels and copies just the header, so an image is not
    // duplicated here.
    cv::Mat img_gray = img;
    util::convert_to_grayscale(img_gray, camera_->color_order_);

    // keypts_ is a member because track_frame() passes the same list on to the tracker and the
    // frame publisher. It must hold this image's keypoints by then, so the previous ones are
    // cleared first.
    keypts_.clear();
    data::frame_keypoints frm_keypts;
    extractor_->extract(img_gray, mask, keypts_, frm_keypts.descs);
    // An image without keypoints is not refused: a frame with n_keypts of 0 is still built and
    // goes to the tracker.
    if (keypts_.empty()) {
        spdlog::warn("preprocess: cannot extract any keypoints");
    }
    // The order matters: bearings and grid cells are both computed from the undistorted keypoints,
    // which this call fills in. The distorted originals stay in keypts_.
    camera_->undistort_keypoints(keypts_, frm_keypts.undist_keypts);
    camera_->convert_keypoints_to_bearings(frm_keypts.undist_keypts, frm_keypts.bearings);
    data::assign_keypoints_to_cells(camera_, frm_keypts.undist_keypts, frm_keypts.cell_indices);
    frm_keypts.n_keypts = static_cast<unsigned int>(keypts_.size());
    std::unordered_map<unsigned int, data::marker_detection_2d> markers_2d;
    if (marker_detector_) {
        marker_detector_->detect(img_gray, markers_2d);
    }
    return data::frame(timestamp, camera_, orb_params_, std::move(frm_keypts), markers_2d);
}

void system::hold_f2f_reference(bool hold) {
    tracker_->hold_f2f_reference(hold);
}

void system::keep_frames_out_of_map(bool keep) {
    tracker_->keep_frames_out_of_map(keep);
}

// Feeds the tracker first and then copies its frame-to-frame results, so the getters describe the
// frame just fed until the next one arrives.
std::shared_ptr<Eigen::Matrix4d> system::track_frame(const data::frame& frm, const cv::Mat& img) {
    CVN_STAGE_SCOPE("tracking");
    const auto start = std::chrono::system_clock::now();
    std::shared_ptr<Eigen::Matrix4d> cam_pose_wc = tracker_->feed_frame(frm, img, keypts_);
    f2f_rotation_ = tracker_->get_f2f_rotation();
    f2f_quality_ = tracker_->get_f2f_quality();
    f2f_rotation_across_hold_ = tracker_->get_f2f_rotation_across_hold();
    f2f_quality_across_hold_ = tracker_->get_f2f_quality_across_hold();
    const auto end = std::chrono::system_clock::now();
    // The cast drops fractions, so 33.9 ms is published as 33. Feature extraction is not included,
    // since the frame was built before the clock started.
    const double elapsed_ms =
        static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(end - start).count());

    // Read after the frame was fed, so it is the state that this frame led to.
    const int state = tracking_state();
    // The frame publisher is updated whether or not tracking succeeded, so a viewer also gets the
    // frames on which the tracker is lost.
    frame_publisher_->update(tracker_->current_frame().get_landmarks(), !mapper_->is_paused(), state, keypts_,
                             img, elapsed_ms);
    // The map publisher keeps its last camera pose while the tracker is initialising or lost. The
    // tracker's pose is camera-to-world, so it is inverted to world-to-camera before being passed
    // on.
    if (state == static_cast<int>(tracker_state::tracking) && cam_pose_wc) {
        map_publisher_->set_camera_pose(util::invert_pose(*cam_pose_wc));
    }
    return cam_pose_wc;
}

int system::tracking_state() const {
    return static_cast<int>(tracker_->state());
}

void system::disable_mapping_module() {
    std::lock_guard<std::mutex> lock(mtx_mapping_);
    if (!system_is_running_) {
        spdlog::critical("please call system::disable_mapping_module() after system::startup()");
    }
    mapper_->async_pause().wait();
}

bool system::mapping_module_is_active() const {
    return !mapper_->is_paused();
}

bool system::loop_bundle_adjustment_is_running() const {
    return global_optimizer_->loop_BA_is_running();
}

bool system::module_has_failed() const {
    return mapper_->has_failed() || global_optimizer_->has_failed();
}

// The mapper's text takes precedence when both modules have failed. Ask module_has_failed() first,
// because with no failure this returns whatever the global optimiser holds.
std::string system::module_failure_message() const {
    return mapper_->has_failed() ? mapper_->failure_message() : global_optimizer_->failure_message();
}

// Blocks the caller until both modules have paused or ended, which keeps their threads from
// changing the map during the work that follows. Resuming goes in the opposite order.
void system::pause_module_threads() {
    wait_for_pause(mapper_);
    wait_for_pause(global_optimizer_);
}

void system::resume_module_threads() {
    global_optimizer_->resume();
    mapper_->resume();
}

void system::load_map_database(const std::string& path) {
    pause_module_threads();
    spdlog::debug("load_map_database: {}", path);
    // The databases are passed as the existing objects and are not replaced, so the pointers held
    // by the modules and publishers stay valid. Loading also receives bow_db_ and the vocabulary,
    // which saving does without.
    map_database_io_->load(path, cam_db_, orb_params_db_, map_db_, bow_db_, bow_vocab_);
    resume_module_threads();
}

void system::save_map_database(const std::string& path) {
    pause_module_threads();
    spdlog::debug("save_map_database: {}", path);
    if (!map_database_io_->save(path, cam_db_, orb_params_db_, map_db_)) {
        throw std::runtime_error("cannot save the map database to " + path);
    }
    resume_module_threads();
}

void system::save_frame_trajectory(const std::string& path, const std::string& format,
                                   const std::vector<double>& timestamps, const rotation_list& rotations) {
    CVN_STAGE_SCOPE("trajectory");
    pause_module_threads();
    // The writer is a temporary that lives for this one statement, and the modules resume after
    // the trajectory has been written.
    io::trajectory_writer(map_db_).dump_frame_trajectory(path, format, timestamps, rotations);
    resume_module_threads();
}

} // namespace vslam
