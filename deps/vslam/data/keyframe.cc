/*
 * Keeps one camera view of the SLAM map: its pose, its keypoints, a landmark slot for each
 * keypoint and its node in the keyframe graph. Instances are meant to come from the two create
 * functions, because graph_ is attached only after construction and erasing, JSON output and
 * set_to_be_erased all dereference it. pose_mutex_ guards the stored forms of the pose, while
 * landmark_mutex_ guards the landmark slots and the markers. Rows written by bind_sqlite_row are
 * read back by from_sqlite_row, which checks blob sizes and recomputes what is not stored. Erasing
 * detaches the keyframe from landmarks first, then from the graph, then from the databases.
 */
#include "vslam/data/keyframe.h"

#include <algorithm>

#include <Eigen/StdVector>
#include <nlohmann/json.hpp>

#include "vslam/data/frame.h"
#include "vslam/data/graph_node.h"
#include <cstring>

#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include "vslam/data/bow_database.h"
#include "vslam/data/bow_vocabulary.h"
#include "vslam/data/camera_database.h"
#include "vslam/data/orb_params_database.h"
#include "vslam/data/keypoint_grid.h"
#include "vslam/data/landmark.h"
#include "vslam/data/map_database.h"
#include "vslam/data/marker.h"
#include "vslam/feature/orb_params.h"
#include "vslam/util/converter.h"

namespace vslam {
namespace data {

keyframe::keyframe(unsigned int id, const frame& frm)
    : id_(id),
      ts_(frm.timestamp_),
      camera_(frm.camera_),
      orb_params_(frm.orb_params_),
      frm_keypts_(frm.keypts_),
      markers_2d_(frm.markers_),
      bow_vector_(frm.bow_vector_),
      bow_feature_vector_(frm.bow_feature_vector_),
      landmarks_(frm.get_landmarks()) {
    // Goes through the setter so that the inverse pose and the camera centre are filled in along
    // with pose_cw_.
    set_pose_cw(frm.get_pose_cw());
}

// Starts with n_keypts null landmark slots; the links have to be put back afterwards, by index,
// with add_landmark.
keyframe::keyframe(unsigned int id, double timestamp, const Eigen::Matrix4d& pose_cw, const camera::base* camera,
                   const feature::orb_params* orb_params, const frame_keypoints& frm_keypts,
                   const wordtree::BowVector& bow_vec, const wordtree::FeatureVector& bow_feat_vec)
    : id_(id),
      ts_(timestamp),
      camera_(camera),
      orb_params_(orb_params),
      frm_keypts_(frm_keypts),
      bow_vector_(bow_vec),
      bow_feature_vector_(bow_feat_vec),
      landmarks_(frm_keypts.n_keypts, nullptr) {
    set_pose_cw(pose_cw);
}

// Defined where graph_node.h is included, so that graph_node is a complete type when graph_ is
// destroyed.
keyframe::~keyframe() = default;

std::shared_ptr<keyframe> keyframe::create_from_frame(unsigned int id, const frame& frm) {
    // The Eigen allocator gives the object the alignment that its fixed-size Eigen matrices may
    // need for vectorised access.
    auto keyfrm = std::allocate_shared<keyframe>(Eigen::aligned_allocator<keyframe>(), id, frm);
    // The node needs a shared pointer to its keyframe, which does not exist until construction has
    // finished. It keeps that pointer as a weak one, so owner and node do not keep each other
    // alive.
    keyfrm->graph_ = std::make_unique<graph_node>(keyfrm);
    return keyfrm;
}

std::shared_ptr<keyframe> keyframe::create_from_stored(unsigned int id, double timestamp,
                                                       const Eigen::Matrix4d& pose_cw, const camera::base* camera,
                                                       const feature::orb_params* orb_params,
                                                       const frame_keypoints& frm_keypts,
                                                       const wordtree::BowVector& bow_vec,
                                                       const wordtree::FeatureVector& bow_feat_vec) {
    auto keyfrm = std::allocate_shared<keyframe>(Eigen::aligned_allocator<keyframe>(), id, timestamp, pose_cw,
                                                 camera, orb_params, frm_keypts, bow_vec, bow_feat_vec);
    keyfrm->graph_ = std::make_unique<graph_node>(keyfrm);
    return keyfrm;
}

// Inverts the pose in closed form, which holds only while the 3x3 block is a pure rotation: the
// inverse rotation is the transpose R^T and the camera centre is -R^T * t. With a 90 degree turn
// about z and t = (1, 0, 0), the centre is (0, 1, 0). All three members change under one lock, so
// no reader sees a new pose beside an old centre.
void keyframe::set_pose_cw(const Eigen::Matrix4d& pose_cw) {
    std::lock_guard<std::mutex> lock(pose_mutex_);
    pose_cw_ = pose_cw;
    const Eigen::Matrix3d rot_wc = pose_cw.block<3, 3>(0, 0).transpose();
    camera_center_ = -rot_wc * pose_cw.block<3, 1>(0, 3);
    pose_wc_ = util::to_pose_matrix(rot_wc, camera_center_);
}

// Takes no lock itself: the overload it calls does, and std::mutex cannot be locked twice by one
// thread.
void keyframe::set_pose_cw(const graphopt::SE3Quat& pose_cw) {
    set_pose_cw(util::se3_to_matrix(pose_cw));
}

Eigen::Matrix4d keyframe::get_pose_cw() const {
    std::lock_guard<std::mutex> lock(pose_mutex_);
    return pose_cw_;
}

// Each getter locks separately, so two calls may straddle a pose update. Code that needs rotation
// and translation to match should take one matrix and cut both blocks from it.
Eigen::Matrix4d keyframe::get_pose_wc() const {
    std::lock_guard<std::mutex> lock(pose_mutex_);
    return pose_wc_;
}

Eigen::Matrix3d keyframe::get_rotation() const {
    std::lock_guard<std::mutex> lock(pose_mutex_);
    return pose_cw_.block<3, 3>(0, 0);
}

Eigen::Vector3d keyframe::get_translation() const {
    std::lock_guard<std::mutex> lock(pose_mutex_);
    return pose_cw_.block<3, 1>(0, 3);
}

Eigen::Vector3d keyframe::get_trans_wc() const {
    std::lock_guard<std::mutex> lock(pose_mutex_);
    return camera_center_;
}

// Sets only the keyframe's side of the link, replacing whatever the slot held; the landmark learns
// of it through add_observation. An index beyond the slots throws std::out_of_range.
void keyframe::add_landmark(const std::shared_ptr<landmark>& lm, unsigned int idx) {
    std::lock_guard<std::mutex> lock(landmark_mutex_);
    landmarks_.at(idx) = lm;
}

void keyframe::erase_landmark_with_index(unsigned int idx) {
    std::lock_guard<std::mutex> lock(landmark_mutex_);
    landmarks_.at(idx) = nullptr;
}

void keyframe::erase_landmark(const std::shared_ptr<landmark>& lm) {
    std::lock_guard<std::mutex> lock(landmark_mutex_);
    // The landmark is asked which slot it occupies, instead of searching for it; a negative answer
    // leaves the slots untouched.
    const int idx = lm->get_index_in_keyframe(shared_from_this());
    if (0 <= idx) {
        landmarks_.at(static_cast<unsigned int>(idx)) = nullptr;
    }
}

std::shared_ptr<landmark> keyframe::get_landmark(unsigned int idx) const {
    std::lock_guard<std::mutex> lock(landmark_mutex_);
    return landmarks_.at(idx);
}

// Returns a copy, null slots included, so a position in it is still a keypoint index. Callers can
// walk it without the lock, and the shared pointers keep the landmarks alive meanwhile.
std::vector<std::shared_ptr<landmark>> keyframe::get_landmarks() const {
    std::lock_guard<std::mutex> lock(landmark_mutex_);
    return landmarks_;
}

unsigned int keyframe::get_num_tracked_landmarks(unsigned int min_num_obs_thr) const {
    std::lock_guard<std::mutex> lock(landmark_mutex_);
    unsigned int num = 0;
    for (const auto& lm : landmarks_) {
        if (!lm || lm->will_be_erased()) {
            continue;
        }
        // A threshold of 0 counts every live landmark without asking for its observations. For
        // live landmarks seen 2, 3 and 5 times, a threshold of 3 gives 2 and a threshold of 0
        // gives 3.
        if (min_num_obs_thr == 0 || min_num_obs_thr <= lm->num_observations()) {
            ++num;
        }
    }
    return num;
}

void keyframe::add_observations_to_landmarks() {
    // Held through the whole loop, so the landmark methods called below must not come back to a
    // method of this keyframe that takes the same mutex.
    std::lock_guard<std::mutex> lock(landmark_mutex_);
    const auto self = shared_from_this();
    for (unsigned int idx = 0; idx < landmarks_.size(); ++idx) {
        const auto& lm = landmarks_[idx];
        if (!lm || lm->will_be_erased()) {
            continue;
        }
        // The observation goes in first, so that the normal, distance range and descriptor are
        // refreshed with this keyframe already among the observers.
        lm->add_observation(self, idx);
        lm->update_mean_normal_and_distance_range();
        lm->compute_descriptor();
    }
}

void keyframe::add_marker(const std::shared_ptr<marker>& mkr) {
    std::lock_guard<std::mutex> lock(landmark_mutex_);
    // Markers are keyed by their id: adding a second one with the same id replaces the first.
    markers_[mkr->id_] = mkr;
}

std::vector<std::shared_ptr<marker>> keyframe::get_markers() const {
    std::lock_guard<std::mutex> lock(landmark_mutex_);
    std::vector<std::shared_ptr<marker>> markers;
    markers.reserve(markers_.size());
    for (const auto& entry : markers_) {
        markers.push_back(entry.second);
    }
    return markers;
}

bool keyframe::depth_is_available() const {
    return camera_->setup_type_ != camera::setup_type_t::Monocular;
}

std::vector<unsigned int> keyframe::get_keypoints_in_cell(float ref_x, float ref_y, float margin, int min_level,
                                                          int max_level) const {
    // Needs no lock, as the methods here only read frm_keypts_ once the keyframe is built.
    return find_keypoints_in_area(camera_, frm_keypts_, ref_x, ref_y, margin, min_level, max_level);
}

Eigen::Vector3d keyframe::unproject_keypoint(unsigned int idx) const {
    // One copy of the pose supplies both blocks, so they belong to the same moment.
    const Eigen::Matrix4d pose_wc = get_pose_wc();
    return unproject_with_depth(camera_, pose_wc.block<3, 3>(0, 0), pose_wc.block<3, 1>(0, 3), frm_keypts_, idx);
}

// Gives the lower median of the landmark depths along the camera's z axis. With abs unset, points
// behind the camera count as negative depths and sort first. At least one slot must be filled:
// without depths the index is out of range and at() throws.
float keyframe::compute_median_depth(bool abs) const {
    std::vector<std::shared_ptr<landmark>> landmarks;
    Eigen::Matrix4d pose_cw;
    {
        // Both locks are held together so that slots and pose match. Code that needs both must
        // take them in this order, or two threads could block each other. They are released before
        // the landmarks are asked for their positions.
        std::lock_guard<std::mutex> lock_obs(landmark_mutex_);
        std::lock_guard<std::mutex> lock_pose(pose_mutex_);
        landmarks = landmarks_;
        pose_cw = pose_cw_;
    }
    std::vector<float> depths;
    depths.reserve(landmarks.size());
    const Eigen::Matrix<double, 1, 3> rot_cw_z_row = pose_cw.block<1, 3>(2, 0);
    const auto trans_cw_z = static_cast<float>(pose_cw(2, 3));
    for (const auto& lm : landmarks) {
        if (!lm) {
            continue;
        }
        // Only the z component of the transformed point is computed: with a third row of (0, 0, 1
        // | 0.5), a landmark at z = 2 has depth 2.5.
        const auto depth = static_cast<float>(trans_cw_z + rot_cw_z_row.dot(lm->get_pos_in_world()));
        depths.push_back(abs ? std::abs(depth) : depth);
    }
    std::sort(depths.begin(), depths.end());
    // For the depths 1, 2, 4, 8 the index is (4 - 1) / 2 = 1, giving 2; an even count takes the
    // lower middle value, not an average.
    return depths.at((depths.size() - 1) / 2);
}

void keyframe::prepare_for_erasing(map_database* map_db, bow_database* bow_db) {
    if (graph_->is_spanning_root()) {
        spdlog::warn("cannot erase the root node: {}", id_);
        return;
    }
    // The request is dropped, not postponed: clearing the flag later does not erase the keyframe,
    // so the caller has to ask again.
    if (cannot_be_erased_) {
        return;
    }
    will_be_erased_ = true;
    // Holds a reference until the end, so the object outlives its removal from the map and the BoW
    // database.
    const auto self = shared_from_this();
    // The slots are copied first: a landmark losing its last observation clears its slots in
    // every keyframe, this one included, which must not hold its own landmark mutex then.
    for (const auto& lm : get_landmarks()) {
        if (!lm || lm->will_be_erased()) {
            continue;
        }
        lm->erase_observation(map_db, self);
        // Losing this observation may have condemned the landmark itself; only a surviving one has
        // its descriptor and geometry recomputed from the remaining views.
        if (!lm->will_be_erased()) {
            lm->compute_descriptor();
            lm->update_mean_normal_and_distance_range();
        }
    }
    graph_->erase_all_connections();
    // Reattaches the children while this node can still reach its parent and its neighbours.
    graph_->recover_spanning_connections();
    // The parent, if there is one, takes over as reference keyframe before this keyframe leaves
    // the map.
    if (const auto parent = graph_->get_spanning_parent()) {
        map_db->replace_reference_keyframe(self, parent);
    }
    map_db->erase_keyframe(self);
    bow_db->erase_keyframe(self);
}

nlohmann::json keyframe::to_json() const {
    // Slots without a live landmark stay -1, so the list keeps one entry per keypoint: landmark
    // 12, an empty slot and a landmark being erased give 12, -1, -1.
    std::vector<int> landmark_ids(frm_keypts_.n_keypts, -1);
    const auto landmarks = get_landmarks();
    for (std::size_t i = 0; i < landmarks.size() && i < landmark_ids.size(); ++i) {
        if (landmarks[i] && !landmarks[i]->will_be_erased()) {
            landmark_ids[i] = static_cast<int>(landmarks[i]->id_);
        }
    }
    const auto parent = graph_->get_spanning_parent();
    std::vector<int> children;
    // The graph hands out sets ordered by id, so the children and the loop edges are written in
    // ascending order whatever their addresses.
    for (const auto& child : graph_->get_spanning_children()) {
        children.push_back(static_cast<int>(child->id_));
    }
    std::vector<int> loop_edges;
    for (const auto& edge : graph_->get_loop_edges()) {
        loop_edges.push_back(static_cast<int>(edge->id_));
    }
    const Eigen::Matrix4d pose_cw = get_pose_cw();
    // A keyframe without a parent is written with 4294967295, the largest 32-bit unsigned value,
    // as its span_parent.
    return {{"ts", ts_},
            {"cam", camera_->name_},
            {"orb_params", orb_params_->name_},
            {"rot_cw", rotation_to_json(pose_cw.block<3, 3>(0, 0))},
            {"trans_cw", translation_to_json(pose_cw.block<3, 1>(0, 3))},
            {"n_keypts", frm_keypts_.n_keypts},
            {"undist_keypts", keypoints_to_json(frm_keypts_.undist_keypts)},
            {"x_rights", frm_keypts_.x_rights},
            {"depths", frm_keypts_.depths},
            {"descs", descriptors_to_json(frm_keypts_.descs)},
            {"lm_ids", landmark_ids},
            {"span_parent", parent ? parent->id_ : 4294967295u},
            {"span_children", children},
            {"loop_edges", loop_edges}};
}

namespace {

// The 28-byte keypoint record of the keyframe table.
struct stored_keypoint {
    float x, y, size, angle, response;
    std::int32_t octave, class_id;
};
// Five floats and two 32-bit integers fill the record without padding, so whole vectors can be
// copied to and from a blob. A changed layout would no longer fit rows already stored.
static_assert(sizeof(stored_keypoint) == 28, "keypoint record layout");

// Copies a column into out only if its size is exactly count elements; otherwise out is left alone
// and the result is false. A NULL column has 0 bytes and so passes for a count of 0, where the
// copy is skipped because SQLite returns a null pointer.
template <typename T>
bool blob_as(sqlite3_stmt* stmt, int column, std::size_t count, std::vector<T>& out) {
    const auto bytes = static_cast<std::size_t>(sqlite3_column_bytes(stmt, column));
    if (bytes != count * sizeof(T)) {
        return false;
    }
    out.resize(count);
    if (count > 0) {
        std::memcpy(out.data(), sqlite3_column_blob(stmt, column), bytes);
    }
    return true;
}

// SQLite returns a null pointer for a NULL or zero-length blob, from which a std::string must not
// be built; both become an empty string.
std::string blob_text(sqlite3_stmt* stmt, int column) {
    const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt, column));
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt, column))) : std::string();
}

} // namespace

// Binds parameters 1 and 3 to 11 and leaves parameter 2 to the caller. Parameters count from 1 and
// result columns from 0, so parameter n comes back as column n - 1 in from_sqlite_row.
bool keyframe::bind_sqlite_row(sqlite3* db, sqlite3_stmt* stmt) const {
    std::vector<stored_keypoint> keypts;
    keypts.reserve(frm_keypts_.undist_keypts.size());
    for (const auto& k : frm_keypts_.undist_keypts) {
        keypts.push_back({k.pt.x, k.pt.y, k.size, k.angle, k.response, k.octave, k.class_id});
    }
    const Eigen::Matrix4d pose_cw = get_pose_cw();
    // The blob is bound from one pointer and one length, so a matrix with gaps between its rows is
    // first cloned into contiguous memory.
    const cv::Mat descs = frm_keypts_.descs.isContinuous() ? frm_keypts_.descs : frm_keypts_.descs.clone();
    const auto blob = [stmt](int index, const void* data, std::size_t size) {
        // SQLITE_TRANSIENT makes SQLite copy the bytes during the call; keypts, pose_cw and a
        // cloned descs are gone by the time the caller steps the statement.
        return sqlite3_bind_blob(stmt, index, data, static_cast<int>(size), SQLITE_TRANSIENT);
    };
    int rc = sqlite3_bind_int64(stmt, 1, id_);
    // After a failure the remaining binds are skipped, so the message logged below belongs to the
    // first error.
    if (rc == SQLITE_OK) rc = sqlite3_bind_double(stmt, 3, ts_);
    if (rc == SQLITE_OK) rc = blob(4, camera_->name_.data(), camera_->name_.size());
    if (rc == SQLITE_OK) rc = blob(5, orb_params_->name_.data(), orb_params_->name_.size());
    if (rc == SQLITE_OK) rc = blob(6, pose_cw.data(), sizeof(double) * 16);
    if (rc == SQLITE_OK) rc = sqlite3_bind_int64(stmt, 7, static_cast<sqlite3_int64>(keypts.size()));
    if (rc == SQLITE_OK) rc = blob(8, keypts.data(), keypts.size() * sizeof(stored_keypoint));
    if (rc == SQLITE_OK) rc = blob(9, frm_keypts_.x_rights.data(), frm_keypts_.x_rights.size() * sizeof(float));
    if (rc == SQLITE_OK) rc = blob(10, frm_keypts_.depths.data(), frm_keypts_.depths.size() * sizeof(float));
    if (rc == SQLITE_OK) rc = blob(11, descs.data, descs.total() * descs.elemSize());
    if (rc != SQLITE_OK) {
        spdlog::error("SQLite error (bind): {}", sqlite3_errmsg(db));
        return false;
    }
    return true;
}

std::shared_ptr<keyframe> keyframe::from_sqlite_row(sqlite3_stmt* stmt, camera_database* cam_db,
                                                    orb_params_database* orb_params_db,
                                                    const wordtree::Vocabulary* bow_vocab, unsigned int id_offset) {
    // The offset shifts stored ids into another range: row 7 with an offset of 100 becomes
    // keyframe 107.
    const auto id = static_cast<unsigned int>(sqlite3_column_int64(stmt, 0)) + id_offset;
    const double timestamp = sqlite3_column_double(stmt, 2);
    const camera::base* cam = cam_db->get_camera(blob_text(stmt, 3));
    const feature::orb_params* orb = orb_params_db->get_orb_params(blob_text(stmt, 4));
    const sqlite3_int64 n = sqlite3_column_int64(stmt, 6);
    std::vector<double> pose_values;
    std::vector<stored_keypoint> keypts;
    frame_keypoints k;
    std::vector<std::uint8_t> desc_bytes;
    // A monocular row may hold empty x_rights and depths, so those two columns are checked and
    // read only for other setups.
    const bool stereo = cam && cam->setup_type_ != camera::setup_type_t::Monocular;
    // The order matters: the camera, the parameters and the range of n are tested before n is used
    // as a size. The bound of 2^24 keeps n * 32 at no more than 2^29, which fits an int. For n = 2
    // the row must hold 128 bytes of pose, 56 of keypoints and 64 of descriptors.
    const bool ok = cam && orb && n >= 0 && n < (sqlite3_int64(1) << 24) && blob_as(stmt, 5, 16, pose_values) &&
                    blob_as(stmt, 7, static_cast<std::size_t>(n), keypts) &&
                    (!stereo || (blob_as(stmt, 8, static_cast<std::size_t>(n), k.x_rights) &&
                                 blob_as(stmt, 9, static_cast<std::size_t>(n), k.depths))) &&
                    blob_as(stmt, 10, static_cast<std::size_t>(n) * 32, desc_bytes);
    if (!ok) {
        spdlog::error("keyframe {}: malformed row", id);
        return nullptr;
    }
    // Reads the 16 doubles in the storage order in which bind_sqlite_row wrote them; a plain
    // Eigen::Map does not require aligned memory.
    const Eigen::Matrix4d pose_cw = Eigen::Map<const Eigen::Matrix4d>(pose_values.data());
    k.n_keypts = static_cast<unsigned int>(n);
    for (const auto& r : keypts) {
        k.undist_keypts.emplace_back(r.x, r.y, r.size, r.angle, r.response, r.octave, r.class_id);
    }
    k.descs = cv::Mat(static_cast<int>(n), 32, CV_8UC1);
    if (n > 0) {
        std::memcpy(k.descs.data, desc_bytes.data(), desc_bytes.size());
    }
    // Tested before the positions are turned into bearings and grid cells, neither of which is
    // stored in the row.
    if (!keypoints_are_finite(k.undist_keypts)) {
        spdlog::error("keyframe {}: a keypoint has no finite position", id);
        return nullptr;
    }
    cam->convert_keypoints_to_bearings(k.undist_keypts, k.bearings);
    assign_keypoints_to_cells(cam, k.undist_keypts, k.cell_indices);
    wordtree::BowVector bow_vec;
    wordtree::FeatureVector bow_feat_vec;
    // Without a vocabulary both BoW vectors stay empty until compute_bow is called on the
    // keyframe.
    if (bow_vocab) {
        data::compute_bow(bow_vocab, k.descs, bow_vec, bow_feat_vec);
    }
    // The result has empty landmark slots and a fresh graph node; landmarks, tree and loop edges
    // are not restored here.
    return create_from_stored(id, timestamp, pose_cw, cam, orb, k, bow_vec, bow_feat_vec);
}

// Lifts the protection against erasing unless the keyframe has a loop edge, in which case the flag
// stays as it was. Nothing is erased here; that takes a call to prepare_for_erasing.
void keyframe::set_to_be_erased() {
    if (!graph_->has_loop_edge()) {
        cannot_be_erased_ = false;
    }
}

void keyframe::compute_bow(const wordtree::Vocabulary* bow_vocab) {
    // The data:: qualifier is needed because the member's name hides the free function inside the
    // class.
    data::compute_bow(bow_vocab, frm_keypts_.descs, bow_vector_, bow_feature_vector_);
}

} // namespace data
} // namespace vslam
