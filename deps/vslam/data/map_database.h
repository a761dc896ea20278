#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <Eigen/Core>
#include <nlohmann/json_fwd.hpp>

#include "vslam/data/frame_statistics.h"
#include "vslam/util/sqlite.h"

struct sqlite3;
struct sqlite3_stmt;

namespace wordtree {
class Vocabulary;
}

namespace vslam {
namespace data {

class camera_database;
class keyframe;
class landmark;
class marker;
class orb_params_database;

// The one container of the map: keyframes, landmarks and markers by id, and the frame statistics.
class map_database {
public:
    explicit map_database(int min_num_shared_lms);
    ~map_database();

    void add_keyframe(const std::shared_ptr<keyframe>& keyfrm);
    void erase_keyframe(const std::shared_ptr<keyframe>& keyfrm);
    void add_landmark(const std::shared_ptr<landmark>& lm);
    void erase_landmark(unsigned int id);
    void add_marker(const std::shared_ptr<marker>& mkr);
    void add_spanning_root(const std::shared_ptr<keyframe>& keyfrm);
    std::vector<std::shared_ptr<keyframe>> get_spanning_roots() const;
    void set_local_landmarks(const std::vector<std::shared_ptr<landmark>>& local_lms);
    std::vector<std::shared_ptr<landmark>> get_local_landmarks() const;

    std::shared_ptr<keyframe> get_last_inserted_keyframe() const;
    std::shared_ptr<keyframe> get_keyframe(unsigned int id) const;
    std::shared_ptr<landmark> get_landmark(unsigned int id) const;
    std::shared_ptr<marker> get_marker(int id) const;
    std::vector<std::shared_ptr<keyframe>> get_all_keyframes() const;
    std::vector<std::shared_ptr<landmark>> get_all_landmarks() const;
    // Keyframes whose centre is nearer than the distance and whose relative rotation is below the angle.
    std::vector<std::shared_ptr<keyframe>> get_keyframes_near_pose(const Eigen::Matrix4d& pose_cw,
                                                                   double distance_threshold,
                                                                   double angle_threshold) const;
    // The same with the centres projected onto the plane of the (unit) normal.
    std::vector<std::shared_ptr<keyframe>> get_keyframes_near_pose_in_plane(const Eigen::Matrix4d& pose_cw,
                                                                            const Eigen::Vector3d& normal,
                                                                            double distance_threshold,
                                                                            double angle_threshold) const;
    unsigned int get_num_keyframes() const;
    unsigned int get_num_landmarks() const;
    int get_min_num_shared_lms() const { return min_num_shared_lms_; }

    // Records a tracked frame under the database mutex.
    void update_frame_statistics(const frame& frm, bool is_lost);
    // Hands an erased keyframe's frames to another keyframe under the database mutex.
    void replace_reference_keyframe(const std::shared_ptr<keyframe>& old_keyfrm,
                                    const std::shared_ptr<keyframe>& new_keyfrm);
    frame_statistics get_frame_statistics() const;

    void clear();

    // Keyframe and landmark records by decimal id; graph links are recounted first.
    void to_json(nlohmann::json& json_keyfrms, nlohmann::json& json_landmarks);
    // Registers the records with their ids shifted by the current counters and rebuilds the
    // graph, associations and landmark geometry. Malformed records raise exceptions (records
    // whose arrays are shorter than their counts, unknown cameras or settings, dangling parents).
    void from_json(camera_database* cam_db, orb_params_database* orb_params_db, const wordtree::Vocabulary* bow_vocab,
                   const nlohmann::json& json_keyfrms, const nlohmann::json& json_landmarks);

    std::atomic<unsigned int> keyframe_next_id_{0};
    std::atomic<unsigned int> landmark_next_id_{0};
    // Serialises whole-map work: a tracking step, the mapping and global optimisation steps that
    // change the map, the optimisers' write-backs, the map files and the trajectory dump. Taken
    // before any lock of this class or of the map's objects.
    static std::mutex global_mutex;

    // The tables "keyframes", "landmarks" and "associations"; true when all were written / read
    // to the end. A malformed row ends the load with false.
    bool save_to_sqlite(sqlite3* db);
    bool load_from_sqlite(sqlite3* db, camera_database* cam_db, orb_params_database* orb_params_db,
                          const wordtree::Vocabulary* bow_vocab);
    // The columns of the three tables after "id", in the order their rows are bound and read.
    static const util::sqlite::columns keyframe_table_columns;
    static const util::sqlite::columns landmark_table_columns;
    static const util::sqlite::columns association_table_columns;

private:
    // One table each; a save is true when committed, a load when the table was read to its end.
    bool save_keyframes_to_sqlite(sqlite3* db, const std::string& table) const;
    bool save_landmarks_to_sqlite(sqlite3* db, const std::string& table) const;
    bool save_associations_to_sqlite(sqlite3* db, const std::string& table) const;
    bool load_keyframes_from_sqlite(sqlite3* db, const std::string& table, camera_database* cam_db,
                                    orb_params_database* orb_params_db, const wordtree::Vocabulary* bow_vocab);
    bool load_landmarks_from_sqlite(sqlite3* db, const std::string& table);
    bool load_associations_from_sqlite(sqlite3* db, const std::string& table);
    // One row of the associations table: the keyframe's landmarks and graph links.
    bool load_association_from_sqlite(sqlite3_stmt* stmt);
    void register_keyframe_from_json(camera_database* cam_db, orb_params_database* orb_params_db,
                                     const wordtree::Vocabulary* bow_vocab, unsigned int id, const nlohmann::json& json);
    void register_landmark_from_json(unsigned int id, const nlohmann::json& json);
    void register_graph_from_json(unsigned int id, const nlohmann::json& json);
    void register_association_from_json(unsigned int id, const nlohmann::json& json);

    // Guards the containers and the frame statistics for the length of one operation.
    mutable std::mutex database_mutex;
    std::unordered_map<unsigned int, std::shared_ptr<keyframe>> keyframes_;
    std::unordered_map<unsigned int, std::shared_ptr<landmark>> landmarks_;
    std::unordered_map<int, std::shared_ptr<marker>> markers_;
    std::vector<std::shared_ptr<keyframe>> spanning_roots_;
    std::shared_ptr<keyframe> last_inserted_keyframe_;
    std::vector<std::shared_ptr<landmark>> local_landmarks_;
    const int min_num_shared_lms_;
    frame_statistics frame_statistics_;
};

} // namespace data
} // namespace vslam
