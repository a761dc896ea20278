/*
 * Keeps the keyframes, landmarks, markers and spanning roots of a map in containers keyed by id,
 * and writes them to or reads them from JSON and SQLite. The public methods take database_mutex, a
 * plain non-recursive std::mutex; the save_*, load_* and register_* helpers that work on one table
 * or one record rely on the caller already holding it. Code reached under the lock must therefore
 * not call a locking method of the same database. Loading adds the current next-id counters to the
 * stored ids, so a stored map can be placed beside one in memory. It proceeds from keyframes to
 * landmarks, then graph links and associations, then derived data, because later stages look up
 * what earlier ones registered.
 */
#include "vslam/data/map_database.h"

#include <cmath>

#include <set>
#include <stdexcept>

#include <nlohmann/json.hpp>
#include <cstring>

#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include "vslam/camera/base.h"
#include "vslam/data/bow_vocabulary.h"
#include "vslam/data/camera_database.h"
#include "vslam/data/graph_node.h"
#include "vslam/data/json_integer.h"
#include "vslam/data/keyframe.h"
#include "vslam/data/keypoint_grid.h"
#include "vslam/data/orb_params_database.h"
#include "vslam/data/landmark.h"
#include "vslam/data/marker.h"
#include "vslam/util/converter.h"
#include "vslam/util/sqlite.h"

namespace vslam {
namespace data {

// Static, so one mutex is shared by all map_database objects; the methods below lock
// database_mutex instead.
std::mutex map_database::global_mutex;

// min_num_shared_lms should not be negative: it is held signed but cast to unsigned int for
// update_connections, where -1 would become 4294967295.
map_database::map_database(int min_num_shared_lms) : min_num_shared_lms_(min_num_shared_lms) {
    spdlog::debug("CONSTRUCT: data::map_database");
}

map_database::~map_database() {
    clear();
    spdlog::debug("DESTRUCT: data::map_database");
}

// An entry that already has this id is replaced. The keyframe also becomes the last inserted one,
// which the loaders do not do: they write to keyframes_ directly and leave that pointer reset.
void map_database::add_keyframe(const std::shared_ptr<keyframe>& keyfrm) {
    std::lock_guard<std::mutex> lock(database_mutex);
    keyframes_[keyfrm->id_] = keyfrm;
    last_inserted_keyframe_ = keyfrm;
}

void map_database::erase_keyframe(const std::shared_ptr<keyframe>& keyfrm) {
    std::lock_guard<std::mutex> lock(database_mutex);
    keyframes_.erase(keyfrm->id_);
}

void map_database::add_landmark(const std::shared_ptr<landmark>& lm) {
    std::lock_guard<std::mutex> lock(database_mutex);
    landmarks_[lm->id_] = lm;
}

// Takes the id rather than the object; an id that is not registered is ignored. Only the map's own
// reference is dropped, so the landmark lives on for as long as someone else holds a shared_ptr to
// it.
void map_database::erase_landmark(unsigned int id) {
    std::lock_guard<std::mutex> lock(database_mutex);
    landmarks_.erase(id);
}

void map_database::add_marker(const std::shared_ptr<marker>& mkr) {
    std::lock_guard<std::mutex> lock(database_mutex);
    markers_[mkr->id_] = mkr;
}

void map_database::add_spanning_root(const std::shared_ptr<keyframe>& keyfrm) {
    std::lock_guard<std::mutex> lock(database_mutex);
    spanning_roots_.push_back(keyfrm);
}

// Returns a copy made under the lock, so the caller can iterate over it while other threads add
// roots. The keyframes themselves are shared, not copied.
std::vector<std::shared_ptr<keyframe>> map_database::get_spanning_roots() const {
    std::lock_guard<std::mutex> lock(database_mutex);
    return spanning_roots_;
}

// Replaces the whole previous list rather than adding to it.
void map_database::set_local_landmarks(const std::vector<std::shared_ptr<landmark>>& local_lms) {
    std::lock_guard<std::mutex> lock(database_mutex);
    local_landmarks_ = local_lms;
}

std::vector<std::shared_ptr<landmark>> map_database::get_local_landmarks() const {
    std::lock_guard<std::mutex> lock(database_mutex);
    return local_landmarks_;
}

std::shared_ptr<keyframe> map_database::get_last_inserted_keyframe() const {
    std::lock_guard<std::mutex> lock(database_mutex);
    return last_inserted_keyframe_;
}

// Returns null for an unknown id. find is used because operator[] would insert an empty entry,
// which the loops over keyframes_ would then dereference.
std::shared_ptr<keyframe> map_database::get_keyframe(unsigned int id) const {
    std::lock_guard<std::mutex> lock(database_mutex);
    const auto it = keyframes_.find(id);
    return it == keyframes_.end() ? nullptr : it->second;
}

std::shared_ptr<landmark> map_database::get_landmark(unsigned int id) const {
    std::lock_guard<std::mutex> lock(database_mutex);
    const auto it = landmarks_.find(id);
    return it == landmarks_.end() ? nullptr : it->second;
}

std::shared_ptr<marker> map_database::get_marker(int id) const {
    std::lock_guard<std::mutex> lock(database_mutex);
    const auto it = markers_.find(id);
    return it == markers_.end() ? nullptr : it->second;
}

// Takes a snapshot under the lock; keyframes added or erased later do not show in it. The order is
// that of the hash map, so callers that need ascending ids must sort.
std::vector<std::shared_ptr<keyframe>> map_database::get_all_keyframes() const {
    std::lock_guard<std::mutex> lock(database_mutex);
    std::vector<std::shared_ptr<keyframe>> keyfrms;
    keyfrms.reserve(keyframes_.size());
    for (const auto& entry : keyframes_) {
        keyfrms.push_back(entry.second);
    }
    return keyfrms;
}

std::vector<std::shared_ptr<landmark>> map_database::get_all_landmarks() const {
    std::lock_guard<std::mutex> lock(database_mutex);
    std::vector<std::shared_ptr<landmark>> lms;
    lms.reserve(landmarks_.size());
    for (const auto& entry : landmarks_) {
        lms.push_back(entry.second);
    }
    return lms;
}

namespace {

// Cosine of the angle between two rotations. The sum of the element-wise products equals trace(a^T
// * b), which is 1 + 2 cos(angle) for rotation matrices. Equal rotations give a sum of 3 and a
// result of 1, a quarter turn apart gives 1 and 0, a half turn gives -1 and -1. Both arguments
// must be pure rotations without scale.
double rotation_similarity(const Eigen::Matrix3d& a, const Eigen::Matrix3d& b) {
    return (a.cwiseProduct(b).sum() - 1.0) * 0.5;
}

} // namespace

// Compares camera centres and orientations in world coordinates, which is why the world-to-camera
// query is inverted first. A keyframe must pass both limits, and both are strict, so one exactly
// at distance_threshold is left out. The angle is in radians.
std::vector<std::shared_ptr<keyframe>> map_database::get_keyframes_near_pose(const Eigen::Matrix4d& pose_cw,
                                                                             double distance_threshold,
                                                                             double angle_threshold) const {
    std::lock_guard<std::mutex> lock(database_mutex);
    std::vector<std::shared_ptr<keyframe>> result;
    // Cosine falls as the angle grows from 0 to pi, so "angle below the threshold" becomes
    // "similarity above its cosine", and no acos is needed per keyframe. The threshold has to lie
    // within 0 to pi for this to hold.
    const double cos_angle = std::cos(angle_threshold);
    const Eigen::Matrix4d pose_wc = util::invert_pose(pose_cw);
    const Eigen::Matrix3d rot_q = pose_wc.block<3, 3>(0, 0);
    const Eigen::Vector3d centre_q = pose_wc.block<3, 1>(0, 3);
    for (const auto& entry : keyframes_) {
        const Eigen::Matrix4d keyfrm_wc = entry.second->get_pose_wc();
        const double distance = (keyfrm_wc.block<3, 1>(0, 3) - centre_q).norm();
        const double similarity = rotation_similarity(rot_q, keyfrm_wc.block<3, 3>(0, 0));
        if (distance < distance_threshold && similarity > cos_angle) {
            result.push_back(entry.second);
        }
    }
    return result;
}

// Same test as get_keyframes_near_pose, except that the distance ignores any offset along the
// normal. The orientation is still compared in full, not only within the plane.
std::vector<std::shared_ptr<keyframe>> map_database::get_keyframes_near_pose_in_plane(
    const Eigen::Matrix4d& pose_cw, const Eigen::Vector3d& normal, double distance_threshold,
    double angle_threshold) const {
    std::lock_guard<std::mutex> lock(database_mutex);
    std::vector<std::shared_ptr<keyframe>> result;
    const double cos_angle = std::cos(angle_threshold);
    const Eigen::Matrix4d pose_wc = util::invert_pose(pose_cw);
    const Eigen::Matrix3d rot_q = pose_wc.block<3, 3>(0, 0);
    const Eigen::Vector3d centre_q = pose_wc.block<3, 1>(0, 3);
    // Removes the component along the normal, which must have unit length. With normal (0,0,1),
    // the centres (1,2,3) and (1,2,9) both become (1,2,0) and are at distance 0. A normal of
    // length 2 would subtract four times the component and distort the distance.
    const Eigen::Vector3d in_plane_q = centre_q - centre_q.dot(normal) * normal;
    for (const auto& entry : keyframes_) {
        const Eigen::Matrix4d keyfrm_wc = entry.second->get_pose_wc();
        const Eigen::Vector3d centre_k = keyfrm_wc.block<3, 1>(0, 3);
        const double distance = ((centre_k - centre_k.dot(normal) * normal) - in_plane_q).norm();
        const double similarity = rotation_similarity(rot_q, keyfrm_wc.block<3, 3>(0, 0));
        if (distance < distance_threshold && similarity > cos_angle) {
            result.push_back(entry.second);
        }
    }
    return result;
}

unsigned int map_database::get_num_keyframes() const {
    std::lock_guard<std::mutex> lock(database_mutex);
    return static_cast<unsigned int>(keyframes_.size());
}

unsigned int map_database::get_num_landmarks() const {
    std::lock_guard<std::mutex> lock(database_mutex);
    return static_cast<unsigned int>(landmarks_.size());
}

void map_database::update_frame_statistics(const frame& frm, bool is_lost) {
    std::lock_guard<std::mutex> lock(database_mutex);
    frame_statistics_.update(frm, is_lost);
}

// Forwards under the database mutex because frame_statistics_ has to stay consistent with
// update_frame_statistics and get_frame_statistics, which use the same lock.
void map_database::replace_reference_keyframe(const std::shared_ptr<keyframe>& old_keyfrm,
                                              const std::shared_ptr<keyframe>& new_keyfrm) {
    std::lock_guard<std::mutex> lock(database_mutex);
    frame_statistics_.replace_reference_keyframe(old_keyfrm, new_keyfrm);
}

frame_statistics map_database::get_frame_statistics() const {
    std::lock_guard<std::mutex> lock(database_mutex);
    return frame_statistics_;
}

// Locks the mutex itself, so it must not be called from a method that already holds it.
void map_database::clear() {
    std::lock_guard<std::mutex> lock(database_mutex);
    landmarks_.clear();
    // clear() on an unordered map keeps its bucket array; asking for 8 buckets lets the container
    // give back the memory a large map had grown to.
    landmarks_.rehash(8);
    keyframes_.clear();
    keyframes_.rehash(8);
    last_inserted_keyframe_.reset();
    local_landmarks_.clear();
    frame_statistics_.clear();
    // With the counters back at 0, a following load adds an offset of 0 and the stored ids are
    // kept unchanged.
    keyframe_next_id_.exchange(0);
    landmark_next_id_.exchange(0);
    spdlog::info("clear map database");
}

// Fills two objects keyed by the decimal id. Each is built in a local and moved out when complete,
// so an exception never leaves a half-filled one. A landmark whose reference keyframe is gone
// throws from its own to_json; by then json_keyfrms is already assigned while json_landmarks still
// has its former content.
void map_database::to_json(nlohmann::json& json_keyfrms, nlohmann::json& json_landmarks) {
    std::lock_guard<std::mutex> lock(database_mutex);
    spdlog::info("encoding {} keyframes to store", keyframes_.size());
    nlohmann::json keyfrms = nlohmann::json::object();
    for (const auto& entry : keyframes_) {
        // Brings the connections up to date before the keyframe is encoded. This changes the graph
        // node, so saving is not a read-only operation.
        entry.second->graph_->update_connections(static_cast<unsigned int>(min_num_shared_lms_));
        keyfrms[std::to_string(entry.first)] = entry.second->to_json();
    }
    json_keyfrms = std::move(keyfrms);
    spdlog::info("encoding {} landmarks to store", landmarks_.size());
    nlohmann::json lms = nlohmann::json::object();
    for (const auto& entry : landmarks_) {
        lms[std::to_string(entry.first)] = entry.second->to_json();
    }
    json_landmarks = std::move(lms);
}

namespace {

// JSON object keys are strings, so the id has to be parsed back. std::stoi throws
// std::invalid_argument when the key does not start with a number and std::out_of_range above
// 2147483647.
unsigned int id_from_key(const std::string& key) {
    return static_cast<unsigned int>(std::stoi(key));
}

} // namespace

// Adds the stored map to what is already registered. The stages run in separate passes because a
// record may refer to one that appears later in the file: a parent keyframe can come after its
// child. Missing fields and unknown reference or parent keyframes raise exceptions, and entries
// registered before the throw stay in the maps.
void map_database::from_json(camera_database* cam_db, orb_params_database* orb_params_db,
                             const wordtree::Vocabulary* bow_vocab, const nlohmann::json& json_keyfrms,
                             const nlohmann::json& json_landmarks) {
    std::lock_guard<std::mutex> lock(database_mutex);
    last_inserted_keyframe_.reset();
    local_landmarks_.clear();
    // The register_* helpers read the same counters again for the ids inside a record, so the
    // counters must not change before the load is finished. With an offset of 100, stored keyframe
    // 5 becomes 105 and a parent stored as 3 is looked up as 103.
    const unsigned int keyfrm_offset = keyframe_next_id_;
    const unsigned int lm_offset = landmark_next_id_;

    spdlog::info("decoding {} keyframes to load", json_keyfrms.size());
    for (const auto& item : json_keyfrms.items()) {
        register_keyframe_from_json(cam_db, orb_params_db, bow_vocab, id_from_key(item.key()) + keyfrm_offset,
                                    item.value());
    }
    spdlog::info("decoding {} landmarks to load", json_landmarks.size());
    for (const auto& item : json_landmarks.items()) {
        register_landmark_from_json(id_from_key(item.key()) + lm_offset, item.value());
    }
    spdlog::info("registering essential graph");
    for (const auto& item : json_keyfrms.items()) {
        register_graph_from_json(id_from_key(item.key()) + keyfrm_offset, item.value());
    }
    spdlog::info("registering keyframe-landmark association");
    for (const auto& item : json_keyfrms.items()) {
        register_association_from_json(id_from_key(item.key()) + keyfrm_offset, item.value());
    }
    // Many keyframes share one root; insert().second is true only the first time an id is seen, so
    // each root found here is appended once. Parents must be linked by now, since the root is
    // reached through them.
    std::set<unsigned int> root_ids;
    for (const auto& item : json_keyfrms.items()) {
        const auto root = keyframes_.at(id_from_key(item.key()) + keyfrm_offset)->graph_->get_spanning_root();
        if (root_ids.insert(root->id_).second) {
            spdlog::debug("found root node {}", root->id_);
            spanning_roots_.push_back(root);
        }
    }
    spdlog::info("updating covisibility graph");
    // Runs after the association pass, because covisibility comes from landmarks shared between
    // keyframes and those observations exist only from then on.
    for (const auto& item : json_keyfrms.items()) {
        const auto& node = keyframes_.at(id_from_key(item.key()) + keyfrm_offset)->graph_;
        node->update_connections(static_cast<unsigned int>(min_num_shared_lms_));
        node->update_covisibility_orders();
    }
    spdlog::info("updating landmark geometry");
    // Comes last since both values are derived from the landmark's observations. Values already
    // present are not computed again.
    for (const auto& item : json_landmarks.items()) {
        const auto& lm = landmarks_.at(id_from_key(item.key()) + lm_offset);
        if (!lm->has_valid_prediction_parameters()) {
            lm->update_mean_normal_and_distance_range();
        }
        if (!lm->has_representative_descriptor()) {
            lm->compute_descriptor();
        }
    }
}

// The order of the entries is part of the format: rows are bound and read by position, with the id
// ahead of these columns. Inserting or moving an entry means changing the matching binder and
// reader as well.
const util::sqlite::columns map_database::keyframe_table_columns = {
    {"src_frm_id", "INTEGER"}, {"ts", "REAL"},       {"cam", "BLOB"},      {"orb_params", "BLOB"}, {"pose_cw", "BLOB"},
    {"n_keypts", "INTEGER"},   {"undist_keypts", "BLOB"}, {"x_rights", "BLOB"}, {"depths", "BLOB"}, {"descs", "BLOB"}};
const util::sqlite::columns map_database::landmark_table_columns = {
    {"first_keyfrm", "INTEGER"}, {"pos_w", "BLOB"}, {"ref_keyfrm", "INTEGER"}, {"n_vis", "INTEGER"}, {"n_fnd", "INTEGER"}};
// Read positions count from 0 with the id first, while bind parameters count from 1. span_parent
// is thus column 2 in load_association_from_sqlite and parameter 3 in save_associations_to_sqlite.
// The two counts are stored so that the loader can check the blob sizes against them.
const util::sqlite::columns map_database::association_table_columns = {
    {"lm_ids", "BLOB"},         {"span_parent", "INTEGER"}, {"n_spanning_children", "INTEGER"},
    {"spanning_children", "BLOB"}, {"n_loop_edges", "INTEGER"}, {"loop_edges", "BLOB"}};

namespace {

// Owns a prepared statement and finalizes it on any exit, including an exception; finalizing null
// does nothing. It must not be copied, as both copies would finalize the same statement.
struct statement {
    sqlite3_stmt* stmt = nullptr;
    ~statement() { sqlite3_finalize(stmt); }
};

// Writes one row per object with the given binder inside one transaction. A failed row rolls the
// table's rows back, so the connection is left with no transaction open and no half-written table.
template <typename Map, typename Bind>
bool save_table(sqlite3* db, const std::string& name, const util::sqlite::columns& columns, const Map& objects,
                Bind bind) {
    // The table is created before the transaction begins, so rolling back removes the rows but
    // leaves the empty table.
    if (!util::sqlite::create_table(db, name, columns) || !util::sqlite::begin(db)) {
        return false;
    }
    statement insert{util::sqlite::prepare_insert(db, name, columns)};
    bool written = insert.stmt != nullptr;
    for (auto it = objects.begin(); written && it != objects.end(); ++it) {
        written = bind(it->second, insert.stmt) && util::sqlite::step_insert(db, insert.stmt);
    }
    // Finalized here rather than at the end of the scope, so that the insert is closed before the
    // commit or rollback. The pointer is then set to null to keep the destructor from finalizing
    // it a second time.
    sqlite3_finalize(insert.stmt);
    insert.stmt = nullptr;
    if (!written) {
        sqlite3_exec(db, "ROLLBACK;", nullptr, nullptr, nullptr);
        return false;
    }
    return util::sqlite::commit(db);
}

// Ids are stored as signed 32-bit values and must stay below 2^31, because the loader takes
// negative numbers to mean "none". The pointers in the set must not be null.
std::vector<std::int32_t> ids_of(const keyframe_set& keyfrms) {
    std::vector<std::int32_t> ids;
    for (const auto& k : keyfrms) {
        ids.push_back(static_cast<std::int32_t>(k->id_));
    }
    return ids;
}

// Compares the blob size with four bytes per expected entry, so 3 ids need 12 bytes; on a mismatch
// out is left untouched. The integers are raw copies in the byte order of the machine that wrote
// them.
bool blob_ints(sqlite3_stmt* stmt, int column, std::size_t count, std::vector<std::int32_t>& out) {
    if (static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)) != count * sizeof(std::int32_t)) {
        return false;
    }
    out.resize(count);
    // SQLite returns a null pointer for an empty blob, and memcpy must not be given one even for
    // zero bytes.
    if (count > 0) {
        std::memcpy(out.data(), sqlite3_column_blob(stmt, column), count * sizeof(std::int32_t));
    }
    return true;
}

// Reads every row of the table with the given reader; true when the table was read to its end.
template <typename Read>
bool read_table(sqlite3* db, const std::string& name, Read read_row) {
    statement select{util::sqlite::prepare_select(db, name)};
    if (!select.stmt) {
        return false;
    }
    int rc;
    // The loop ends either at SQLITE_DONE or with an error code, and only the former counts as
    // success. An empty table is therefore a success. If read_row refuses a row, reading stops
    // there, but what earlier rows registered stays.
    while ((rc = sqlite3_step(select.stmt)) == SQLITE_ROW) {
        if (!read_row(select.stmt)) {
            return false;
        }
    }
    return rc == SQLITE_DONE;
}

} // namespace

// Connections are refreshed for all keyframes before the first row is written. The old tables are
// dropped so that no row of an earlier save survives. Each table is then committed in its own
// transaction, so when a later one fails the earlier ones remain written.
bool map_database::save_to_sqlite(sqlite3* db) {
    std::lock_guard<std::mutex> lock(database_mutex);
    for (const auto& entry : keyframes_) {
        entry.second->graph_->update_connections(static_cast<unsigned int>(min_num_shared_lms_));
    }
    if (!util::sqlite::drop_table(db, "keyframes") || !util::sqlite::drop_table(db, "landmarks") ||
        !util::sqlite::drop_table(db, "associations")) {
        return false;
    }
    return save_keyframes_to_sqlite(db, "keyframes") && save_landmarks_to_sqlite(db, "landmarks") &&
           save_associations_to_sqlite(db, "associations");
}

bool map_database::save_keyframes_to_sqlite(sqlite3* db, const std::string& table) const {
    return save_table(db, table, keyframe_table_columns, keyframes_,
                      [db](const std::shared_ptr<keyframe>& k, sqlite3_stmt* s) { return k->bind_sqlite_row(db, s); });
}

bool map_database::save_landmarks_to_sqlite(sqlite3* db, const std::string& table) const {
    return save_table(db, table, landmark_table_columns, landmarks_,
                      [db](const std::shared_ptr<landmark>& lm, sqlite3_stmt* s) { return lm->bind_sqlite_row(db, s); });
}

bool map_database::save_associations_to_sqlite(sqlite3* db, const std::string& table) const {
    return save_table(db, table, association_table_columns, keyframes_,
                      [db](const std::shared_ptr<keyframe>& k, sqlite3_stmt* s) {
                          // One entry per keypoint, where the position is the keypoint index and
                          // -1 means no landmark. With 4 keypoints holding landmark 7, none,
                          // landmark 9 about to be erased and landmark 12, the list is 7, -1, -1,
                          // 12 and the blob has 16 bytes.
                          std::vector<std::int32_t> lm_ids(k->frm_keypts_.n_keypts, -1);
                          const auto lms = k->get_landmarks();
                          for (std::size_t i = 0; i < lms.size() && i < lm_ids.size(); ++i) {
                              if (lms[i] && !lms[i]->will_be_erased()) {
                                  lm_ids[i] = static_cast<std::int32_t>(lms[i]->id_);
                              }
                          }
                          const auto parent = k->graph_->get_spanning_parent();
                          const auto children = ids_of(k->graph_->get_spanning_children());
                          const auto loops = ids_of(k->graph_->get_loop_edges());
                          const auto blob = [s](int index, const std::vector<std::int32_t>& ids) {
                              // SQLITE_TRANSIENT makes SQLite copy the bytes at once. This is
                              // required because the vectors die when this lambda returns, while
                              // save_table steps the statement only afterwards. An empty list may
                              // be bound as NULL, which reads back as 0 bytes and matches a count
                              // of 0.
                              return sqlite3_bind_blob(s, index, ids.data(), static_cast<int>(ids.size() * 4),
                                                       SQLITE_TRANSIENT);
                          };
                          int rc = sqlite3_bind_int64(s, 1, k->id_);
                          if (rc == SQLITE_OK) rc = blob(2, lm_ids);
                          // -1 marks a keyframe without a spanning parent; the loader turns a
                          // negative value into null.
                          if (rc == SQLITE_OK) rc = sqlite3_bind_int64(s, 3, parent ? static_cast<sqlite3_int64>(parent->id_) : -1);
                          if (rc == SQLITE_OK) rc = sqlite3_bind_int64(s, 4, static_cast<sqlite3_int64>(children.size()));
                          if (rc == SQLITE_OK) rc = blob(5, children);
                          if (rc == SQLITE_OK) rc = sqlite3_bind_int64(s, 6, static_cast<sqlite3_int64>(loops.size()));
                          if (rc == SQLITE_OK) rc = blob(7, loops);
                          if (rc != SQLITE_OK) {
                              spdlog::error("SQLite error (bind): {}", sqlite3_errmsg(db));
                              return false;
                          }
                          return true;
                      });
}

// Counterpart of from_json for the three tables, adding to what is already registered. It can fail
// in two ways: false for a missing table, a read error or a malformed row, and an exception such
// as std::out_of_range when a row names an unregistered keyframe. Neither removes what was loaded
// before.
bool map_database::load_from_sqlite(sqlite3* db, camera_database* cam_db, orb_params_database* orb_params_db,
                                    const wordtree::Vocabulary* bow_vocab) {
    std::lock_guard<std::mutex> lock(database_mutex);
    last_inserted_keyframe_.reset();
    local_landmarks_.clear();
    if (!load_keyframes_from_sqlite(db, "keyframes", cam_db, orb_params_db, bow_vocab) ||
        !load_landmarks_from_sqlite(db, "landmarks") || !load_associations_from_sqlite(db, "associations")) {
        return false;
    }
    std::set<unsigned int> root_ids;
    // The loop below visits every keyframe in the map, including those present before the load.
    // Seeding the set with the known roots keeps them from being appended again.
    for (const auto& root : spanning_roots_) {
        root_ids.insert(root->id_);
    }
    for (const auto& entry : keyframes_) {
        const auto root = entry.second->graph_->get_spanning_root();
        if (root_ids.insert(root->id_).second) {
            spdlog::debug("found root node {}", root->id_);
            spanning_roots_.push_back(root);
        }
    }
    spdlog::info("updating covisibility graph");
    for (const auto& entry : keyframes_) {
        entry.second->graph_->update_connections(static_cast<unsigned int>(min_num_shared_lms_));
        entry.second->graph_->update_covisibility_orders();
    }
    spdlog::info("updating landmark geometry");
    for (const auto& entry : landmarks_) {
        if (!entry.second->has_valid_prediction_parameters()) {
            entry.second->update_mean_normal_and_distance_range();
        }
        if (!entry.second->has_representative_descriptor()) {
            entry.second->compute_descriptor();
        }
    }
    return true;
}

bool map_database::load_keyframes_from_sqlite(sqlite3* db, const std::string& table, camera_database* cam_db,
                                              orb_params_database* orb_params_db,
                                              const wordtree::Vocabulary* bow_vocab) {
    const unsigned int keyfrm_offset = keyframe_next_id_;
    // from_sqlite_row receives the offset, so the keyframe's id_ is already shifted when it is
    // used as the key. A null result stops the whole load.
    return read_table(db, table, [&](sqlite3_stmt* row) {
        auto keyfrm = keyframe::from_sqlite_row(row, cam_db, orb_params_db, bow_vocab, keyfrm_offset);
        if (keyfrm) {
            keyframes_[keyfrm->id_] = keyfrm;
        }
        return keyfrm != nullptr;
    });
}

bool map_database::load_landmarks_from_sqlite(sqlite3* db, const std::string& table) {
    const unsigned int keyfrm_offset = keyframe_next_id_;
    const unsigned int lm_offset = landmark_next_id_;
    return read_table(db, table, [&](sqlite3_stmt* row) {
        // Needs keyframes_ to be filled, since the landmark's reference keyframe is looked up
        // there. Two offsets are passed because landmark and keyframe ids are counted separately.
        auto lm = landmark::from_sqlite_row(row, keyframes_, lm_offset, keyfrm_offset);
        if (lm) {
            landmarks_[lm->id_] = lm;
        }
        return lm != nullptr;
    });
}

bool map_database::load_associations_from_sqlite(sqlite3* db, const std::string& table) {
    return read_table(db, table, [this](sqlite3_stmt* row) { return load_association_from_sqlite(row); });
}

// Links one keyframe to its parent, children, loop partners and landmarks. The row's sizes are
// checked before anything is linked, so a malformed row leaves the keyframe unchanged. Keyframes
// and landmarks must both be loaded already.
bool map_database::load_association_from_sqlite(sqlite3_stmt* stmt) {
    const unsigned int keyfrm_offset = keyframe_next_id_;
    const unsigned int lm_offset = landmark_next_id_;
    const auto& keyfrm = keyframes_.at(static_cast<unsigned int>(sqlite3_column_int64(stmt, 0)) + keyfrm_offset);
    const std::size_t n = keyfrm->frm_keypts_.n_keypts;
    const sqlite3_int64 num_children = sqlite3_column_int64(stmt, 3);
    const sqlite3_int64 num_loops = sqlite3_column_int64(stmt, 5);
    std::vector<std::int32_t> lm_ids, children, loops;
    // The signs are tested first because a negative count would turn into a huge value when cast
    // to std::size_t. The landmark list is held to exactly n entries, which makes the indexing by
    // keypoint further down valid.
    if (num_children < 0 || num_loops < 0 || !blob_ints(stmt, 1, n, lm_ids) ||
        !blob_ints(stmt, 4, static_cast<std::size_t>(num_children), children) ||
        !blob_ints(stmt, 6, static_cast<std::size_t>(num_loops), loops)) {
        spdlog::error("association of keyframe {}: malformed row", keyfrm->id_);
        return false;
    }
    const sqlite3_int64 parent_id = sqlite3_column_int64(stmt, 2);
    // An unknown parent throws std::out_of_range from at(), whereas unknown children and loop
    // partners are skipped.
    keyfrm->graph_->set_spanning_parent(
        parent_id < 0 ? nullptr : keyframes_.at(static_cast<unsigned int>(parent_id) + keyfrm_offset));
    for (const std::int32_t child : children) {
        const auto it = keyframes_.find(static_cast<unsigned int>(child) + keyfrm_offset);
        // The sign test is needed even though find has already run: with an offset of 100, a
        // stored -1 wraps around to 99 and could match an unrelated keyframe.
        if (child >= 0 && it != keyframes_.end()) {
            keyfrm->graph_->add_spanning_child(it->second);
        }
    }
    for (const std::int32_t edge : loops) {
        const auto it = keyframes_.find(static_cast<unsigned int>(edge) + keyfrm_offset);
        if (edge >= 0 && it != keyframes_.end()) {
            keyfrm->graph_->add_loop_edge(it->second);
        }
    }
    for (unsigned int idx = 0; idx < n; ++idx) {
        if (lm_ids[idx] < 0) {
            continue;
        }
        const unsigned int shifted = static_cast<unsigned int>(lm_ids[idx]) + lm_offset;
        const auto it = landmarks_.find(shifted);
        if (it == landmarks_.end()) {
            spdlog::warn("landmark {}: not found in the database", shifted);
            continue;
        }
        // The link is kept on both sides and must use the same idx: the keyframe's slot points to
        // the landmark, and the landmark records the keyframe with that keypoint index.
        keyfrm->add_landmark(it->second, idx);
        it->second->add_observation(keyfrm, idx);
    }
    return true;
}

// Expects an id that already includes the offset. The keyframe is put into the map only in the
// last statement, so a record that fails a check leaves keyframes_ as it was.
void map_database::register_keyframe_from_json(camera_database* cam_db, orb_params_database* orb_params_db,
                                               const wordtree::Vocabulary* bow_vocab, unsigned int id,
                                               const nlohmann::json& json) {
    const auto timestamp = json.at("ts").get<double>();
    const auto* cam = cam_db->get_camera(json.at("cam").get<std::string>());
    const auto* orb = orb_params_db->get_orb_params(json.at("orb_params").get<std::string>());
    if (!cam || !orb) {
        throw std::runtime_error("keyframe " + std::to_string(id) + ": camera or ORB settings not registered");
    }
    const Eigen::Matrix4d pose_cw =
        util::to_pose_matrix(rotation_from_json(json.at("rot_cw")), translation_from_json(json.at("trans_cw")));

    frame_keypoints keypts;
    keypts.n_keypts = integer_from_json<unsigned int>(json.at("n_keypts"));
    keypts.undist_keypts = keypoints_from_json(json.at("undist_keypts"));
    keypts.x_rights = json.at("x_rights").get<std::vector<float>>();
    keypts.depths = json.at("depths").get<std::vector<float>>();
    keypts.descs = descriptors_from_json(json.at("descs"));
    // Every per-keypoint list must hold exactly one entry per keypoint (or none for the stereo lists).
    const auto n = static_cast<std::size_t>(keypts.n_keypts);
    // Later code indexes these lists by keypoint number, so a shorter one would be read past its
    // end. With n_keypts of 500, x_rights may hold 500 entries or none, but not 499.
    if (keypts.undist_keypts.size() != n || static_cast<std::size_t>(keypts.descs.rows) != n ||
        (!keypts.x_rights.empty() && keypts.x_rights.size() != n) || (!keypts.depths.empty() && keypts.depths.size() != n)) {
        throw std::runtime_error("keyframe " + std::to_string(id) + ": keypoint lists do not match n_keypts");
    }
    if (!keypoints_are_finite(keypts.undist_keypts)) {
        throw std::runtime_error("keyframe " + std::to_string(id) + ": a keypoint has no finite position");
    }
    // Bearings and grid cells are not read from the record but recomputed from the keypoint
    // positions with the camera, which is why the finite check has to come first.
    cam->convert_keypoints_to_bearings(keypts.undist_keypts, keypts.bearings);
    assign_keypoints_to_cells(cam, keypts.undist_keypts, keypts.cell_indices);
    wordtree::BowVector bow_vec;
    wordtree::FeatureVector bow_feat_vec;
    // Without a vocabulary both bag-of-words vectors stay empty and the keyframe is still
    // registered.
    if (bow_vocab) {
        compute_bow(bow_vocab, keypts.descs, bow_vec, bow_feat_vec);
    }
    keyframes_[id] = keyframe::create_from_stored(id, timestamp, pose_cw, cam, orb, keypts, bow_vec, bow_feat_vec);
}

void map_database::register_landmark_from_json(unsigned int id, const nlohmann::json& json) {
    const unsigned int keyfrm_offset = keyframe_next_id_;
    // Only shifted, not looked up, so the first keyframe may have been erased from the map since.
    // The reference keyframe below must exist, or at() throws std::out_of_range.
    const auto first_keyfrm_id = integer_from_json<unsigned int>(json.at("1st_keyfrm")) + keyfrm_offset;
    const Eigen::Vector3d pos_w = translation_from_json(json.at("pos_w"));
    const auto& ref = keyframes_.at(integer_from_json<unsigned int>(json.at("ref_keyfrm")) + keyfrm_offset);
    landmarks_[id] = std::make_shared<landmark>(id, first_keyfrm_id, pos_w, ref, integer_from_json<unsigned int>(json.at("n_vis")),
                                                integer_from_json<unsigned int>(json.at("n_fnd")));
}

// Runs after all keyframes are registered, because a parent or child may appear later in the file.
// The id argument is already shifted; the ids inside the record are shifted here.
void map_database::register_graph_from_json(unsigned int id, const nlohmann::json& json) {
    const unsigned int keyfrm_offset = keyframe_next_id_;
    const auto parent_id = integer_from_json<int>(json.at("span_parent"));
    const auto children = integers_from_json<int>(json.at("span_children"));
    const auto loop_edges = integers_from_json<int>(json.at("loop_edges"));
    const auto& keyfrm = keyframes_.at(id);
    keyfrm->graph_->set_spanning_parent(
        parent_id < 0 ? nullptr : keyframes_.at(static_cast<unsigned int>(parent_id) + keyfrm_offset));
    // Children and loop partners that name no registered keyframe are left out.
    for (const int child : children) {
        const auto it = keyframes_.find(static_cast<unsigned int>(child) + keyfrm_offset);
        if (child >= 0 && it != keyframes_.end()) {
            keyfrm->graph_->add_spanning_child(it->second);
        }
    }
    for (const int edge : loop_edges) {
        const auto it = keyframes_.find(static_cast<unsigned int>(edge) + keyfrm_offset);
        if (edge >= 0 && it != keyframes_.end()) {
            keyfrm->graph_->add_loop_edge(it->second);
        }
    }
}

// Needs keyframes and landmarks to be registered. A landmark id without an entry is logged and
// skipped, so one lost landmark does not stop the load.
void map_database::register_association_from_json(unsigned int id, const nlohmann::json& json) {
    const unsigned int lm_offset = landmark_next_id_;
    const auto n = integer_from_json<unsigned int>(json.at("n_keypts"));
    const auto lm_ids = integers_from_json<int>(json.at("lm_ids"));
    const auto& keyfrm = keyframes_.at(id);
    for (unsigned int idx = 0; idx < n; ++idx) {
        // at() throws std::out_of_range when the list is shorter than n_keypts; entries beyond
        // n_keypts are ignored.
        const int lm_id = lm_ids.at(idx);
        if (lm_id < 0) {
            continue;
        }
        const unsigned int shifted = static_cast<unsigned int>(lm_id) + lm_offset;
        const auto it = landmarks_.find(shifted);
        if (it == landmarks_.end()) {
            spdlog::warn("landmark {}: not found in the database", shifted);
            continue;
        }
        keyfrm->add_landmark(it->second, idx);
        it->second->add_observation(keyfrm, idx);
    }
}

} // namespace data
} // namespace vslam
