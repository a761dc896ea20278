/*
 * Saves a small map of keyframes and landmarks, loads it into a fresh map database and compares
 * the two, through JSON with MessagePack as well as through SQLite. A registries object supplies
 * the camera and ORB settings that the loads need beside the records, and covisibility_of turns a
 * keyframe's neighbours into a list that can be compared. Loading adds the target's next-id
 * counters to the stored ids, so comparisons under equal ids depend on a target whose counters are
 * fresh. Further tests feed cut, damaged or absent input and check what is refused, what is left
 * out and what is logged.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "local_map_fixture.h"
#include "vslam/camera/fisheye.h"
#include "vslam/camera/rectilinear.h"
#include <filesystem>
#include <cstring>
#include <fstream>
#include <sstream>
#include <limits>
#include <tuple>

#include <sqlite3.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include "vslam/data/bow_database.h"
#include "vslam/data/camera_database.h"
#include "vslam/io/map_database_io_msgpack.h"
#include "vslam/io/map_database_io_sqlite3.h"
#include "vslam/data/orb_params_database.h"

namespace {

using namespace vslam;

// The map's camera and settings registered under their names, as the map file holds them.
struct registries {
    data::camera_database cam_db;
    data::orb_params_database orb_db;
    explicit registries(const test::local_map& m) {
        // A braced list whose elements are all pairs starting with a string becomes a JSON object,
        // so this yields one entry per camera, keyed by its name. The single pair given to orb_db
        // becomes an object with one key in the same way.
        cam_db.from_json({{m.camera.name_, m.camera.to_json()}, {m.equi.name_, m.equi.to_json()}});
        orb_db.from_json({{m.orb.name_, m.orb.to_json()}});
    }
};

// The keyframe's covisibilities (ids in weight order, with their weights), as rebuilt at load.
std::vector<std::pair<unsigned int, unsigned int>> covisibility_of(const std::shared_ptr<data::keyframe>& k) {
    // The position in this list counts in the later equality checks, so a neighbour in the wrong
    // place fails them just as a wrong weight does.
    std::vector<std::pair<unsigned int, unsigned int>> edges;
    for (const auto& other : k->graph_->get_covisibilities()) {
        edges.emplace_back(other->id_, k->graph_->get_weight(other));
    }
    return edges;
}

// Runs once with the fixture's equirectangular flag off and once with it on. The bytes stay in
// memory, so the records are tested apart from any file handling.
TEST(MapPersistence, MessagePackRoundTripKeepsKeyframesLandmarksAndLinks) {
    for (const bool equirectangular : {false, true}) {
        test::local_map m(equirectangular);
        // The loop edge is entered from both ends, and the edge counts are later compared keyframe
        // by keyframe, so losing either end shows.
        m.keyfrms[7]->graph_->add_loop_edge(m.keyfrms[2]);
        m.keyfrms[2]->graph_->add_loop_edge(m.keyfrms[7]);
        nlohmann::json keyfrms, landmarks;
        m.map_db.to_json(keyfrms, landmarks);
        // Going through bytes and back matters: the values loaded below are those the MessagePack
        // decoder produced, not the JSON objects that to_json filled.
        const std::vector<std::uint8_t> bytes = nlohmann::json::to_msgpack({{"keyframes", keyfrms}, {"landmarks", landmarks}});
        const nlohmann::json file = nlohmann::json::from_msgpack(bytes);

        registries r(m);
        data::map_database loaded(15);
        loaded.from_json(&r.cam_db, &r.orb_db, nullptr, file.at("keyframes"), file.at("landmarks"));
        ASSERT_EQ(loaded.get_num_keyframes(), m.map_db.get_num_keyframes());
        ASSERT_EQ(loaded.get_num_landmarks(), m.map_db.get_num_landmarks());
        EXPECT_EQ(loaded.get_spanning_roots().size(), 1u);
        for (const auto& original : m.keyfrms) {
            const auto k = loaded.get_keyframe(original->id_);
            ASSERT_NE(k, nullptr);
            // A relative tolerance is enough here, because the links are the subject. Exact values
            // are checked by the full-precision test further down.
            EXPECT_TRUE(k->get_pose_cw().isApprox(original->get_pose_cw(), 1e-6));
            EXPECT_EQ(k->frm_keypts_.n_keypts, original->frm_keypts_.n_keypts);
            const auto parent = original->graph_->get_spanning_parent();
            const auto loaded_parent = k->graph_->get_spanning_parent();
            // Minus one stands for no parent, so a root compares equal to a root, and a lost or
            // invented parent shows up as an id against -1 without a null pointer being followed.
            EXPECT_EQ(parent ? static_cast<int>(parent->id_) : -1, loaded_parent ? static_cast<int>(loaded_parent->id_) : -1);
            EXPECT_EQ(k->graph_->get_loop_edges().size(), original->graph_->get_loop_edges().size());
            // Two empty lists would compare equal, so the original must have neighbours for the
            // next check to mean anything.
            ASSERT_FALSE(covisibility_of(original).empty());
            EXPECT_EQ(covisibility_of(k), covisibility_of(original));
            const auto lms = original->get_landmarks();
            const auto loaded_lms = k->get_landmarks();
            // The index is the keypoint slot. Empty slots have to match as well as filled ones,
            // since a landmark that moved to another slot would be tied to the wrong keypoint.
            for (std::size_t i = 0; i < lms.size(); ++i) {
                ASSERT_EQ(lms[i] == nullptr, loaded_lms[i] == nullptr) << i;
                if (lms[i]) {
                    EXPECT_EQ(lms[i]->id_, loaded_lms[i]->id_);
                    // The link has two ends. The id check covers keyframe to landmark, and this
                    // one covers the way back from the landmark to the loaded keyframe.
                    EXPECT_TRUE(loaded_lms[i]->is_observed_in_keyframe(k));
                }
            }
        }
        for (const auto& lm : m.map_db.get_all_landmarks()) {
            const auto l = loaded.get_landmark(lm->id_);
            ASSERT_NE(l, nullptr);
            EXPECT_LT((l->get_pos_in_world() - lm->get_pos_in_world()).norm(), 1e-5);
            EXPECT_EQ(l->num_observations(), lm->num_observations());
            EXPECT_TRUE(l->has_representative_descriptor());
        }
    }
}

TEST(MapPersistence, MessagePackFileSavesAndLoads) {
    namespace fs = std::filesystem;
    const fs::path path = fs::path(SALVORA_TEST_TMP) / "vslam_map" / "map.msg";
    fs::create_directories(path.parent_path());
    test::local_map m(true);
    // The counters are set to known values before saving, so that the checks after loading show
    // them travelling in the file beside the records.
    m.map_db.keyframe_next_id_ = 10;
    m.map_db.landmark_next_id_ = 150;
    registries r(m);
    io::map_database_io_msgpack io;
    ASSERT_TRUE(io.save(path.string(), &r.cam_db, &r.orb_db, &m.map_db));
    // A path whose directory is absent makes save return false, whereas load reports an unreadable
    // file by throwing.
    EXPECT_FALSE(io.save("/nonexistent/dir/map.msg", &r.cam_db, &r.orb_db, &m.map_db));

    data::camera_database cam_db;
    data::orb_params_database orb_db;
    data::map_database loaded(15);
    data::bow_database bow_db(nullptr);
    io.load(path.string(), &cam_db, &orb_db, &loaded, &bow_db, nullptr);
    EXPECT_EQ(loaded.get_num_keyframes(), 10u);
    EXPECT_EQ(loaded.get_num_landmarks(), m.map_db.get_num_landmarks());
    EXPECT_EQ(loaded.keyframe_next_id_.load(), 10u);
    EXPECT_EQ(loaded.landmark_next_id_.load(), 150u);
    EXPECT_NE(cam_db.get_camera("equi"), nullptr);

    try {
        io.load("/nonexistent/map.msg", &cam_db, &orb_db, &loaded, &bow_db, nullptr);
        // FAIL returns from the test at once, so a load that wrongly succeeds is reported here and
        // the checks on the cut file do not run.
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "cannot load the file at /nonexistent/map.msg");
    }
    // A cut file is a parse error, not a partial map.
    const auto size = fs::file_size(path);
    // Half the length ends the data inside the encoded document, so the parser meets the end of
    // input before the outermost object is complete.
    fs::resize_file(path, size / 2);
    data::map_database cut(15);
    EXPECT_THROW(io.load(path.string(), &cam_db, &orb_db, &cut, &bow_db, nullptr), nlohmann::json::exception);
    // Zero keyframes shows that parsing fails before anything is put into the map. The same empty
    // database can therefore serve the next load too.
    EXPECT_EQ(cut.get_num_keyframes(), 0u);
    // Arrays nested far deeper than any record are refused before they exhaust the parser's stack.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << std::string(100000, '\x91') << '\xc0';
    // The byte 0x91 opens a MessagePack array of one element and 0xc0 is nil, so the input is well
    // formed and its depth is the sole reason to refuse it. The temporary stream is closed at the
    // end of its statement, so the load sees the whole content.
    try {
        io.load(path.string(), &cam_db, &orb_db, &cut, &bow_db, nullptr);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "the map file nests its records more than 32 levels deep");
    }
}

// A map saved and loaded again is the map that was saved: poses and positions come back at the
// precision they are held in, not rounded to single precision on the way.
TEST(MapPersistence, MessagePackFileKeepsPosesAndPositionsAtFullPrecision) {
    namespace fs = std::filesystem;
    const fs::path path = fs::path(SALVORA_TEST_TMP) / "vslam_map" / "precise.msg";
    fs::create_directories(path.parent_path());
    test::local_map m(false);
    // Values no single-precision number holds.
    for (const auto& k : m.keyfrms) {
        Eigen::Matrix4d pose = k->get_pose_cw();
        // The small turn differs by keyframe: keyframe 0 gets 0.000100001 radians and keyframe 1
        // gets 0.000200001. Eigen evaluates a matrix product into a temporary before assigning it,
        // so the block may stand on both sides.
        pose.block<3, 3>(0, 0) =
            pose.block<3, 3>(0, 0) * Eigen::AngleAxisd(1e-4 * (k->id_ + 1) + 1e-9, Eigen::Vector3d(1, 2, 3).normalized())
                                         .toRotationMatrix();
        pose.block<3, 1>(0, 3) += Eigen::Vector3d(1.0 / 3.0, -2.0 / 7.0, 123.456789012345);
        k->set_pose_cw(pose);
    }
    for (const auto& lm : m.map_db.get_all_landmarks()) {
        // Near 1234 neighbouring single-precision numbers are about 0.0001 apart, so a position
        // rounded on the way would miss the exact comparison below by a wide margin.
        lm->set_pos_in_world(lm->get_pos_in_world() + Eigen::Vector3d(1.0 / 3.0, 1e-9, -1234.5678901234));
    }
    registries r(m);
    io::map_database_io_msgpack io;
    ASSERT_TRUE(io.save(path.string(), &r.cam_db, &r.orb_db, &m.map_db));

    data::camera_database cam_db;
    data::orb_params_database orb_db;
    data::map_database loaded(15);
    data::bow_database bow_db(nullptr);
    io.load(path.string(), &cam_db, &orb_db, &loaded, &bow_db, nullptr);
    ASSERT_EQ(loaded.get_num_keyframes(), m.map_db.get_num_keyframes());
    for (const auto& original : m.keyfrms) {
        const auto k = loaded.get_keyframe(original->id_);
        ASSERT_NE(k, nullptr);
        const Eigen::Matrix4d expected = original->get_pose_cw();
        const Eigen::Matrix4d pose = k->get_pose_cw();
        // The rotation passes through a quaternion: rounding of the conversion alone.
        EXPECT_LT((pose.block<3, 3>(0, 0) - expected.block<3, 3>(0, 0)).cwiseAbs().maxCoeff(), 1e-14) << k->id_;
        // The translation has no conversion to pass through, so it must match bit for bit. A value
        // near one third rounded to single precision would already be off by about 1e-8.
        EXPECT_EQ(Eigen::Vector3d(pose.block<3, 1>(0, 3)), Eigen::Vector3d(expected.block<3, 1>(0, 3))) << k->id_;
    }
    for (const auto& lm : m.map_db.get_all_landmarks()) {
        const auto l = loaded.get_landmark(lm->id_);
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(l->get_pos_in_world(), lm->get_pos_in_world()) << lm->id_;
    }
}

// Saves twice to one path, loads once and compares exactly. After that it damages stored blobs in
// two ways through a plain SQLite connection and checks that each damaged file ends its load.
TEST(MapPersistence, SqliteFileSavesAndLoadsEveryKeyframeLandmarkAndLink) {
    namespace fs = std::filesystem;
    const fs::path path = fs::path(SALVORA_TEST_TMP) / "vslam_map" / "map.db";
    fs::create_directories(path.parent_path());
    // With any older file gone, the first save below starts from nothing and the second one meets
    // existing tables, so both situations are covered.
    fs::remove(path);
    test::local_map m(false);
    // The edge is entered from keyframe 6 alone, unlike in the MessagePack test. Edge counts are
    // compared for each keyframe, so an end that gained or lost an edge during loading shows.
    m.keyfrms[6]->graph_->add_loop_edge(m.keyfrms[1]);
    m.map_db.keyframe_next_id_ = 10;
    m.map_db.landmark_next_id_ = 150;
    registries r(m);
    io::map_database_io_sqlite3 io;
    ASSERT_TRUE(io.save(path.string(), &r.cam_db, &r.orb_db, &m.map_db));
    ASSERT_TRUE(io.save(path.string(), &r.cam_db, &r.orb_db, &m.map_db));  // tables replaced

    data::camera_database cam_db;
    data::orb_params_database orb_db;
    orb_db.from_json(r.orb_db.to_json());  // the SQLite file holds no ORB settings
    data::map_database loaded(15);
    data::bow_database bow_db(nullptr);
    io.load(path.string(), &cam_db, &orb_db, &loaded, &bow_db, nullptr);
    ASSERT_EQ(loaded.get_num_keyframes(), 10u);
    ASSERT_EQ(loaded.get_num_landmarks(), m.map_db.get_num_landmarks());
    EXPECT_EQ(loaded.keyframe_next_id_.load(), 10u);
    EXPECT_EQ(loaded.landmark_next_id_.load(), 150u);
    ASSERT_EQ(loaded.get_spanning_roots().size(), 1u);
    // Keyframe 0 is the fixture's root, and its id has to survive as well as the fact that there
    // is a single root.
    EXPECT_EQ(loaded.get_spanning_roots()[0]->id_, 0u);
    for (const auto& original : m.keyfrms) {
        const auto k = loaded.get_keyframe(original->id_);
        ASSERT_NE(k, nullptr);
        EXPECT_EQ(k->get_pose_cw(), original->get_pose_cw());  // stored as doubles
        // Every keypoint keeps all seven values (the MessagePack record keeps only position, angle, octave).
        const auto fields = [](const cv::KeyPoint& p) {
            return std::make_tuple(p.pt.x, p.pt.y, p.size, p.angle, p.response, p.octave, p.class_id);
        };
        ASSERT_EQ(k->frm_keypts_.undist_keypts.size(), original->frm_keypts_.undist_keypts.size());
        for (std::size_t i = 0; i < k->frm_keypts_.undist_keypts.size(); ++i) {
            EXPECT_EQ(fields(k->frm_keypts_.undist_keypts[i]), fields(original->frm_keypts_.undist_keypts[i])) << i;
        }
        const auto p = original->graph_->get_spanning_parent();
        const auto lp = k->graph_->get_spanning_parent();
        EXPECT_EQ(p ? static_cast<int>(p->id_) : -1, lp ? static_cast<int>(lp->id_) : -1);
        EXPECT_EQ(k->graph_->get_loop_edges().size(), original->graph_->get_loop_edges().size());
        ASSERT_FALSE(covisibility_of(original).empty());
        EXPECT_EQ(covisibility_of(k), covisibility_of(original));
        const auto lms = original->get_landmarks();
        const auto loaded_lms = k->get_landmarks();
        for (std::size_t i = 0; i < lms.size(); ++i) {
            ASSERT_EQ(lms[i] == nullptr, loaded_lms[i] == nullptr);
            if (lms[i]) {
                EXPECT_EQ(lms[i]->id_, loaded_lms[i]->id_);
            }
        }
    }
    for (const auto& lm : m.map_db.get_all_landmarks()) {
        const auto l = loaded.get_landmark(lm->id_);
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(l->get_pos_in_world(), lm->get_pos_in_world());
        EXPECT_EQ(l->num_observations(), lm->num_observations());
    }

    // A blob shorter than its row implies ends the load instead of being read past.
    {
        // The file is edited through a separate connection, behind the back of the io object,
        // because a regular save would not write a blob of the wrong length.
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        // Two bytes cannot hold the descriptors of a keyframe with many keypoints. The keypoint
        // count in the row stays as it was, so the blob and the row now disagree.
        sqlite3_exec(db, "UPDATE keyframes SET descs = x'0102' WHERE id = 4;", nullptr, nullptr, nullptr);
        // The update commits on its own when no transaction is open, and closing the connection
        // first leaves no lock in the way of the load.
        sqlite3_close(db);
    }
    // Each load gets a new camera database and a new map, so nothing left by an earlier load can
    // satisfy the checks. The ORB settings are reused because this file does not carry them.
    data::camera_database cam_db2;
    data::map_database damaged(15);
    io.load(path.string(), &cam_db2, &orb_db, &damaged, &bow_db, nullptr);
    // The damaged keyframe is absent and the load ends before any landmark arrives. How many of
    // the other keyframes were read by then is left open here.
    EXPECT_EQ(damaged.get_keyframe(4), nullptr);
    EXPECT_EQ(damaged.get_num_landmarks(), 0u);

    // So does a keypoint without a position.
    ASSERT_TRUE(io.save(path.string(), &r.cam_db, &r.orb_db, &m.map_db));
    {
        // The save just before has replaced the damaged tables, so keyframe 5 is the one bad row
        // in this second case.
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, "SELECT undist_keypts FROM keyframes WHERE id = 5;", -1, &stmt, nullptr);
        ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
        // The pointer returned by sqlite3_column_blob belongs to the statement and dies when it is
        // finalized, so the bytes are copied into a vector first.
        std::vector<char> keypts(static_cast<const char*>(sqlite3_column_blob(stmt, 0)),
                                 static_cast<const char*>(sqlite3_column_blob(stmt, 0)) + sqlite3_column_bytes(stmt, 0));
        sqlite3_finalize(stmt);
        // Overwriting four bytes in place leaves the blob's length correct. A length check
        // therefore passes, and the load has to notice the value itself.
        const float no_position = std::numeric_limits<float>::quiet_NaN();
        std::memcpy(keypts.data(), &no_position, sizeof no_position);  // x of the first keypoint
        sqlite3_prepare_v2(db, "UPDATE keyframes SET undist_keypts = ? WHERE id = 5;", -1, &stmt, nullptr);
        // Parameter numbers start at 1. SQLITE_TRANSIENT makes SQLite take its own copy of the
        // bytes at the time of the call.
        sqlite3_bind_blob(stmt, 1, keypts.data(), static_cast<int>(keypts.size()), SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE);
        sqlite3_finalize(stmt);
        sqlite3_close(db);
    }
    data::camera_database cam_db3;
    data::map_database unplaced(15);
    io.load(path.string(), &cam_db3, &orb_db, &unplaced, &bow_db, nullptr);
    EXPECT_EQ(unplaced.get_keyframe(5), nullptr);
    EXPECT_EQ(unplaced.get_num_landmarks(), 0u);
}

// Loading from a path with no file opens an empty database there: the camera table cannot be read,
// and nothing is loaded (the counters keep their values).
TEST(MapPersistence, SqliteLoadFromMissingFileLoadsNothing) {
    namespace fs = std::filesystem;
    const fs::path path = fs::path(SALVORA_TEST_TMP) / "vslam_map" / "absent.db";
    fs::create_directories(path.parent_path());
    // The file has to be absent at the start, since a database left by an earlier run would load
    // or fail in another way.
    fs::remove(path);
    std::ostringstream log;
    const auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(log);
    // The sink writes into log by reference, so it must be taken off the shared default logger
    // before log goes out of scope. Otherwise later messages would be written to a dead stream.
    spdlog::default_logger()->sinks().push_back(sink);
    data::camera_database cam_db;
    data::orb_params_database orb_db;
    data::map_database loaded(15);
    // Nonzero values are chosen so that a load which resets the counters, or takes them from an
    // empty result, cannot go unnoticed.
    loaded.keyframe_next_id_ = 5;
    loaded.landmark_next_id_ = 7;
    data::bow_database bow_db(nullptr);
    io::map_database_io_sqlite3().load(path.string(), &cam_db, &orb_db, &loaded, &bow_db, nullptr);
    spdlog::default_logger()->sinks().pop_back();
    // SQLite creates the file when it opens a path that does not exist, so its presence shows that
    // opening was not the step that failed.
    EXPECT_TRUE(fs::exists(path));
    // These two checks separate the possible failures: no message about opening, but one from
    // SQLite about the work after it.
    EXPECT_EQ(log.str().find("Failed to open SQL database"), std::string::npos) << log.str();
    EXPECT_NE(log.str().find("SQLite error: "), std::string::npos) << log.str();
    EXPECT_EQ(loaded.get_num_keyframes(), 0u);
    EXPECT_EQ(loaded.keyframe_next_id_.load(), 5u);
    EXPECT_EQ(loaded.landmark_next_id_.load(), 7u);
    fs::remove(path);
}

// A landmark whose reference keyframe is gone cannot be bound: the landmark table's write ends with
// its rows rolled back and no transaction left open, the keyframes already committed stay.
TEST(MapPersistence, FailedSqliteRowRollsItsTableBack) {
    test::local_map m(false);
    {
        // The block releases this pointer at its end. Keyframe 99 is not part of the map, as the
        // count of ten rows below confirms, while landmark 999 stays and still names it as its
        // reference.
        const auto gone = m.keyframe(99, 1);
        m.landmark(999, Eigen::Vector3d(0.0, 0.0, 5.0), gone);
    }
    std::ostringstream log;
    const auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(log);
    spdlog::default_logger()->sinks().push_back(sink);
    sqlite3* db = nullptr;
    // An in-memory database exists for this connection alone, so the row counts below have to be
    // read through the same handle.
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    const bool saved = m.map_db.save_to_sqlite(db);
    spdlog::default_logger()->sinks().pop_back();
    EXPECT_FALSE(saved);
    EXPECT_NE(log.str().find("SQLite error (bind): "), std::string::npos) << log.str();
    // Autocommit is nonzero when no transaction is open. A write that failed without a rollback
    // would leave it at zero.
    EXPECT_NE(sqlite3_get_autocommit(db), 0);
    // Returns the row count, or -1 if the query cannot be prepared. That tells a table that was
    // never created (-1) from one that exists but was rolled back to empty (0).
    const auto rows = [db](const char* table) {
        sqlite3_stmt* stmt = nullptr;
        const std::string sql = std::string("SELECT COUNT(*) FROM ") + table + ";";
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
            // After a failed prepare the statement is null, and finalizing a null statement does
            // nothing.
            sqlite3_finalize(stmt);
            return -1;
        }
        const int n = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int(stmt, 0) : -1;
        // A statement still open would make sqlite3_close refuse to close the connection.
        sqlite3_finalize(stmt);
        return n;
    };
    EXPECT_EQ(rows("keyframes"), 10);
    EXPECT_EQ(rows("landmarks"), 0);
    EXPECT_EQ(rows("associations"), -1);  // never created
    sqlite3_close(db);
}

// A wide fisheye sees beyond the 85-degree limit of its bounds, so the keypoints of a real image
// can undistort outside them; far-off and huge finite positions are positions all the same. A map
// holding such keypoints loads back whole in both forms, and those keypoints are simply in no cell.
TEST(MapPersistence, KeypointsOutsideTheImageBoundsLoadAndStayOutOfTheGrid) {
    camera::fisheye wide{"wide", camera::setup_type_t::Monocular, camera::color_order_t::Gray, 1920, 1920, 30.0,
                         500.0, 500.0, 960.0, 960.0, 0.01, 0.0, 0.0, 0.0, 0.0, 40.0};
    const cv::Point2f beyond_limit = wide.undistort_point(cv::Point2f(193.0f, 960.0f));
    // Checks the premise of the test: if this point fell inside the bounds, the first keypoint
    // would be an ordinary one and prove nothing.
    ASSERT_LT(beyond_limit.x, wide.img_bounds_.min_x_);
    // Index 0 lies left of the bounds, index 1 inside, index 2 extremely far to the left and index
    // 3 far below. A cell number derived from -1.45e33 would fit no 32-bit integer, so converting
    // it before a range check would be undefined.
    const std::vector<cv::Point2f> pixels = {beyond_limit, {960.0f, 960.0f}, {-1.45e33f, 960.0f}, {960.0f, 1.0e6f}};

    feature::orb_params orb{"orb", 1.2f, 8, 20, 7};
    data::frame_keypoints k;
    k.n_keypts = static_cast<unsigned int>(pixels.size());
    k.descs = cv::Mat::zeros(static_cast<int>(pixels.size()), 32, CV_8UC1);
    for (const auto& px : pixels) {
        k.undist_keypts.emplace_back(px, 1.0f, -1.0f, 0.0f, 0);
    }
    data::map_database map_db(15);
    // The camera and the settings are passed by address. Both are declared before map_db, so they
    // are still alive when the map is destroyed.
    map_db.add_keyframe(
        data::keyframe::create_from_stored(3, 0.3, Eigen::Matrix4d::Identity(), &wide, &orb, k, {}, {}));

    // Used for both storage forms, with form naming the one that failed. The ASSERT macros return
    // from this lambda alone, so a failure in the first form still lets the second run.
    const auto check = [&](const data::map_database& loaded, const char* form) {
        const auto keyfrm = loaded.get_keyframe(3);
        ASSERT_NE(keyfrm, nullptr) << form;
        ASSERT_EQ(keyfrm->frm_keypts_.undist_keypts.size(), pixels.size()) << form;
        std::vector<unsigned int> binned;
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            EXPECT_EQ(keyfrm->frm_keypts_.undist_keypts[i].pt, pixels[i]) << form << " " << i;
        }
        // The grid is walked column by column and the keypoint indices of its cells are gathered
        // into one list.
        for (const auto& column : keyfrm->frm_keypts_.cell_indices) {
            for (const auto& cell : column) {
                binned.insert(binned.end(), cell.begin(), cell.end());
            }
        }
        // The list must be exactly {1}: the three outer points appear in no cell, and the inner
        // one appears once, not in several cells.
        EXPECT_EQ(binned, std::vector<unsigned int>{1}) << form;
    };

    data::camera_database cam_db;
    cam_db.from_json({{wide.name_, wide.to_json()}});
    data::orb_params_database orb_db;
    orb_db.from_json({{orb.name_, orb.to_json()}});
    nlohmann::json keyfrms, landmarks;
    map_db.to_json(keyfrms, landmarks);
    data::map_database from_records(15);
    from_records.from_json(&cam_db, &orb_db, nullptr, keyfrms, landmarks);
    check(from_records, "MessagePack");

    namespace fs = std::filesystem;
    const fs::path path = fs::path(SALVORA_TEST_TMP) / "vslam_map" / "wide.db";
    fs::create_directories(path.parent_path());
    fs::remove(path);
    io::map_database_io_sqlite3 io;
    ASSERT_TRUE(io.save(path.string(), &cam_db, &orb_db, &map_db));
    // This database starts empty because the load reads the camera from the file. Reusing cam_db
    // would hide a camera that had not been stored.
    data::camera_database sqlite_cam_db;
    data::map_database from_tables(15);
    data::bow_database bow_db(nullptr);
    io.load(path.string(), &sqlite_cam_db, &orb_db, &from_tables, &bow_db, nullptr);
    check(from_tables, "SQLite");
}

// Each stored id has the matching counter added to it, so a map can be loaded beside ids already
// given out. With the counter at 5, keyframe 0 becomes 5 and keyframe 1 becomes 6.
TEST(MapPersistence, LoadShiftsIdsByTheCounters) {
    test::local_map m(true);
    nlohmann::json keyfrms, landmarks;
    m.map_db.to_json(keyfrms, landmarks);
    registries r(m);
    data::map_database loaded(15);
    loaded.keyframe_next_id_ = 5;
    loaded.landmark_next_id_ = 1000;
    loaded.from_json(&r.cam_db, &r.orb_db, nullptr, keyfrms, landmarks);
    ASSERT_NE(loaded.get_keyframe(5), nullptr);
    EXPECT_EQ(loaded.get_keyframe(5)->graph_->get_spanning_parent(), nullptr);  // the old root 0
    // References have to move with the ids: keyframe 1 had parent 0, so as keyframe 6 it must have
    // parent 5. Landmark 0 likewise arrives as 1000.
    EXPECT_EQ(loaded.get_keyframe(6)->graph_->get_spanning_parent()->id_, 5u);
    EXPECT_NE(loaded.get_landmark(1000), nullptr);
}

TEST(MapPersistence, ErasedAndMissingLandmarksLeaveNoAssociation) {
    test::local_map m(true);
    const auto& keyfrm = m.keyfrms[4];
    // This is a copy taken before anything is erased, so the slots can still be searched by their
    // original content further down.
    const auto keyfrm_lms = keyfrm->get_landmarks();
    // One landmark about to be erased while the keyframe still holds it, one whose record is lost.
    const auto erased_at = static_cast<unsigned int>(
        std::find_if(keyfrm_lms.begin(), keyfrm_lms.end(), [](const auto& lm) { return lm != nullptr; }) -
        keyfrm_lms.begin());
    const auto erased = keyfrm_lms.at(erased_at);
    erased->prepare_for_erasing(&m.map_db);
    // Puts the marked landmark back into its slot, so that the keyframe still points at it when
    // the records are written.
    keyfrm->add_landmark(erased, erased_at);
    // The search goes on from the next slot, which guarantees that the erased and the lost
    // landmark are two different ones.
    unsigned int lost_at = erased_at + 1;
    while (!keyfrm_lms.at(lost_at)) {
        ++lost_at;
    }
    const auto lost = keyfrm_lms.at(lost_at);

    nlohmann::json keyfrms, landmarks;
    m.map_db.to_json(keyfrms, landmarks);
    const auto& record = keyfrms.at(std::to_string(keyfrm->id_));
    // The marked landmark is already dropped on writing, with -1 in its slot. The other keeps its
    // id, because its record is removed from the JSON afterwards, which leaves a reference to
    // nothing.
    EXPECT_EQ(record.at("lm_ids").at(erased_at).get<int>(), -1);
    EXPECT_EQ(record.at("lm_ids").at(lost_at).get<int>(), static_cast<int>(lost->id_));
    landmarks.erase(std::to_string(lost->id_));

    std::ostringstream log;
    const auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(log);
    spdlog::default_logger()->sinks().push_back(sink);
    registries r(m);
    data::map_database loaded(15);
    // The offset makes the stored id differ from the loaded one, so the log check can tell which
    // is reported: a lost landmark 7 has to appear as 1007.
    loaded.landmark_next_id_ = 1000;
    loaded.from_json(&r.cam_db, &r.orb_db, nullptr, keyfrms, landmarks);
    spdlog::default_logger()->sinks().pop_back();

    const auto k = loaded.get_keyframe(keyfrm->id_);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->get_landmark(erased_at), nullptr);
    EXPECT_EQ(k->get_landmark(lost_at), nullptr);
    EXPECT_NE(log.str().find("landmark " + std::to_string(lost->id_ + 1000) + ": not found in the database"),
              std::string::npos);
    EXPECT_EQ(loaded.get_num_landmarks(), static_cast<unsigned int>(landmarks.size()));
}

// Every row damages a copy of the same good records in one place, so a load that throws can be put
// down to that damage.
TEST(MapPersistence, MalformedRecordsAreRefused) {
    test::local_map m(false);
    nlohmann::json keyfrms, landmarks;
    m.map_db.to_json(keyfrms, landmarks);
    struct row {
        const char* what;
        // Receives the keyframe records first and the landmark records second, and edits them in
        // place.
        std::function<void(nlohmann::json&, nlohmann::json&)> damage;
    };
    // Records are keyed by the decimal text of their id, so "3" is keyframe 3. Landmark rows take
    // the first record, whichever id it has.
    const row rows[] = {
        {"short rotation", [](nlohmann::json& k, nlohmann::json&) { k["3"]["rot_cw"] = {0.0, 0.0, 1.0}; }},
        {"short translation", [](nlohmann::json& k, nlohmann::json&) { k["3"]["trans_cw"] = {0.0}; }},
        {"unknown camera", [](nlohmann::json& k, nlohmann::json&) { k["3"]["cam"] = "nope"; }},
        {"keypoint count beyond its lists", [](nlohmann::json& k, nlohmann::json&) {
             // The count is raised while the lists keep their length, so trusting it would read
             // 1000 entries past their end.
             k["3"]["n_keypts"] = k["3"]["n_keypts"].get<unsigned int>() + 1000;
         }},
        {"short landmark id list", [](nlohmann::json& k, nlohmann::json&) { k["3"]["lm_ids"] = {1, 2}; }},
        {"dangling reference keyframe", [](nlohmann::json&, nlohmann::json& l) { l.begin().value()["ref_keyfrm"] = 77; }},
        {"short landmark position", [](nlohmann::json&, nlohmann::json& l) { l.begin().value()["pos_w"] = {1.0, 2.0}; }},
        // Keypoints without a position (finite ones outside the image load: see above).
        {"keypoint not a number", [](nlohmann::json& k, nlohmann::json&) {
             // The value is set in the JSON object in memory, because JSON text has no NaN and the
             // library would write null instead.
             k["3"]["undist_keypts"][2]["pt"][0] = std::numeric_limits<double>::quiet_NaN();
         }},
        {"keypoint at infinity", [](nlohmann::json& k, nlohmann::json&) {
             k["3"]["undist_keypts"][3]["pt"][1] = std::numeric_limits<double>::infinity();
         }},
        // Integer fields stored as numbers no 32-bit integer holds.
        {"descriptor word of -8.9e71", [](nlohmann::json& k, nlohmann::json&) { k["3"]["descs"][0][0] = -8.8597e71; }},
        {"octave not a number", [](nlohmann::json& k, nlohmann::json&) {
             // Converting NaN or an out-of-range floating-point number to an integer is undefined
             // in C++, so such a value has to be caught before the conversion.
             k["3"]["undist_keypts"][0]["oct"] = std::numeric_limits<double>::quiet_NaN();
         }},
        {"landmark id of -1e12", [](nlohmann::json& k, nlohmann::json&) { k["3"]["lm_ids"][0] = -1e12; }},
        {"visible count of -2.5", [](nlohmann::json&, nlohmann::json& l) { l.begin().value()["n_vis"] = -2.5; }},
    };
    for (const auto& r : rows) {
        nlohmann::json k = keyfrms, l = landmarks;
        r.damage(k, l);
        registries reg(m);
        // A new map for each row keeps whatever a refused load left behind from influencing the
        // next one.
        data::map_database loaded(15);
        // Any exception type is accepted, since the rows fail at different places, and the row's
        // text says which damage got through.
        EXPECT_ANY_THROW(loaded.from_json(&reg.cam_db, &reg.orb_db, nullptr, k, l)) << r.what;
    }
}

} // namespace
