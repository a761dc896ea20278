/*
 * Checks the databases for cameras, ORB settings and bag-of-words lookups. The first two are
 * written out and read back, and the results are compared through their JSON form; bad or
 * conflicting records must be refused. The bag-of-words tests use small vectors with known shared
 * words, so that the candidate threshold can be worked out by hand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <set>

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "vslam/camera/equirectangular.h"
#include "vslam/camera/rectilinear.h"
#include "map_fixture.h"
#include "vslam/data/bow_database.h"
#include "vslam/data/camera_database.h"
#include "vslam/data/orb_params_database.h"
#include "vslam/feature/orb_params.h"

namespace {

using namespace vslam;
namespace fs = std::filesystem;

// k1 is the one coefficient that differs between the test cameras, next to their names. fx and fy
// are unequal, so swapping them in storage would show.
std::unique_ptr<camera::base> pinhole(const std::string& name, double k1) {
    return std::make_unique<camera::perspective>(name, camera::setup_type_t::Monocular, camera::color_order_t::RGB,
                                                 640, 480, 30.0, 500.0, 510.0, 320.0, 240.0, k1, 0.01, 0.001, 0.002,
                                                 0.0, 0.0, 40.0);
}

// Holds a database connection for the length of a scope, creating the parent directory first
// because SQLite does not create directories.
struct sqlite_file {
    sqlite3* db = nullptr;
    explicit sqlite_file(const fs::path& path) {
        fs::create_directories(path.parent_path());
        sqlite3_open(path.c_str(), &db);
    }
    ~sqlite_file() { sqlite3_close(db); }
};

// Registering returns null on success. When the name is taken, the existing camera stays and the
// new object is handed back to the caller.
TEST(CameraDatabase, JsonAndSqliteRoundTrips) {
    data::camera_database db;
    EXPECT_EQ(db.add_camera(pinhole("a", -0.1)), nullptr);
    EXPECT_EQ(db.add_camera(pinhole("b", 0.1)), nullptr);
    EXPECT_EQ(db.add_camera(std::make_unique<camera::equirectangular>("e", camera::color_order_t::BGR, 1920, 960, 29.97)),
              nullptr);
    EXPECT_NE(db.add_camera(pinhole("a", 0.3)), nullptr);  // already registered: handed back

    const nlohmann::json json = db.to_json();
    data::camera_database from_json;
    from_json.from_json(json);
    EXPECT_EQ(from_json.to_json(), json);

    const fs::path path = fs::path(SALVORA_TEST_TMP) / "vslam_databases" / "cameras.db";
    // A file left by an earlier run would otherwise hold a table before the first save.
    fs::remove(path);
    {
        sqlite_file file(path);
        ASSERT_TRUE(db.save_to_sqlite(file.db));
        ASSERT_TRUE(db.save_to_sqlite(file.db));  // the table is replaced, not appended to
    }
    // The block above has closed its connection, so this one reads what was really written to the
    // file.
    sqlite_file file(path);
    data::camera_database from_sqlite;
    ASSERT_TRUE(from_sqlite.load_from_sqlite(file.db));
    EXPECT_EQ(from_sqlite.to_json(), json);
    const auto* e = from_sqlite.get_camera("e");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->model_type_, camera::model_type_t::Equirectangular);
    // The depth threshold is not carried through the database: pinhole passes 40.0, but the loaded
    // camera has 0.0.
    EXPECT_EQ(from_sqlite.get_camera("a")->depth_threshold_, 0.0);
    EXPECT_EQ(from_sqlite.get_camera("missing"), nullptr);
}

TEST(CameraDatabase, RecordsWithBadNamesAreRefused) {
    data::camera_database db;
    nlohmann::json json = {{"x", std::make_unique<camera::equirectangular>("x", camera::color_order_t::Gray, 100, 50, 30.0)->to_json()}};
    // An equirectangular camera stays monocular whatever the record says, but the setup name must
    // still be a valid one: "Stereo" is accepted and ignored, while "stereo" and a missing key
    // throw.
    json["x"]["setup_type"] = "Stereo";
    db.from_json(json);
    EXPECT_EQ(db.get_camera("x")->setup_type_, camera::setup_type_t::Monocular);
    // The record moves to a new name because "x" is already registered by now.
    json = {{"y", json["x"]}};
    json["y"]["setup_type"] = "stereo";
    EXPECT_THROW(db.from_json(json), std::runtime_error);
    json["y"].erase("setup_type");
    EXPECT_THROW(db.from_json(json), nlohmann::json::out_of_range);
}

TEST(OrbParamsDatabase, SameNameMustMeanSameSettings) {
    data::orb_params_database db;
    db.add_orb_params(std::make_unique<feature::orb_params>("orb", 1.2f, 8, 20, 7));
    nlohmann::json json = db.to_json();
    // The scale factor is compared with a tolerance: 5e-7 is about four float steps at 1.2 and
    // still counts as equal. The level count has to match exactly, so 9 against 8 throws.
    json["orb"]["scale_factor"] = static_cast<double>(1.2f) + 5e-7;
    EXPECT_NO_THROW(db.from_json(json));
    json["orb"]["num_levels"] = 9;
    EXPECT_THROW(db.from_json(json), std::runtime_error);
    data::orb_params_database other;
    other.from_json(db.to_json());
    ASSERT_NE(other.get_orb_params("orb"), nullptr);
    EXPECT_EQ(other.get_orb_params("orb")->num_levels_, 8u);

    // A stored level count sizes the settings' tables: none, or one past any pyramid, is refused.
    for (const unsigned int levels : {0u, 65u, 4294967295u}) {
        nlohmann::json bad = db.to_json();
        bad["new"] = bad["orb"];
        bad["new"]["num_levels"] = levels;
        // With "orb" removed, the bad entry is the only record, so the error can come from nothing
        // else. The refused settings must not stay registered either.
        bad.erase("orb");
        data::orb_params_database fresh;
        EXPECT_THROW(fresh.from_json(bad), std::runtime_error) << levels;
        EXPECT_EQ(fresh.get_orb_params("new"), nullptr) << levels;
    }
}

// Keyframes whose BoW vectors hold the given words with equal weights.
struct bow_keyframes {
    test::map_fixture f;
    data::bow_database bow_db{nullptr};

    // Weights of 1 / sqrt(n) give the vector unit length, so a vector compared with itself scores
    // 1. The ids must be distinct, as a repeated one would be stored once but counted twice in n.
    static wordtree::BowVector words(const std::vector<unsigned int>& ids) {
        wordtree::BowVector v;
        for (const unsigned int id : ids) {
            v[id] = 1.0 / std::sqrt(static_cast<double>(ids.size()));
        }
        return v;
    }
    std::shared_ptr<data::keyframe> add(unsigned int id, const std::vector<unsigned int>& word_ids) {
        auto keyfrm = f.keyframe(id, 1);
        keyfrm->bow_vector_ = words(word_ids);
        bow_db.add_keyframe(keyfrm);
        return keyfrm;
    }
};

// Half-open: range(2, 10) gives the eight ids 2 to 9.
std::vector<unsigned int> range(unsigned int first, unsigned int last) {
    std::vector<unsigned int> ids;
    for (unsigned int id = first; id < last; ++id) {
        ids.push_back(id);
    }
    return ids;
}

// A set makes the comparisons independent of the order in which candidates are returned.
std::set<unsigned int> ids_of(const std::vector<std::shared_ptr<data::keyframe>>& keyfrms) {
    std::set<unsigned int> ids;
    for (const auto& k : keyfrms) {
        ids.insert(k->id_);
    }
    return ids;
}

TEST(BowDatabase, SharedWordThresholdDuplicatesAndMinimumScore) {
    const auto query = bow_keyframes::words(range(0, 10));
    {
        // The best shares 10 words: only keyframes sharing more than trunc(10 x 0.8) = 8 are scored.
        bow_keyframes db;
        db.add(1, range(0, 10));
        db.add(2, range(1, 10));
        db.add(3, range(2, 10));
        // Keyframes 1, 2 and 3 share 10, 9 and 8 words with the query. The comparison is strict,
        // so the 8 of keyframe 3 are not enough.
        EXPECT_EQ(ids_of(db.bow_db.get_candidate_keyframes(query, 0.0f)), (std::set<unsigned int>{1, 2}));
    }
    {
        // A keyframe added twice counts twice: 16 shared words raise the bar to 12, and one erasure
        // leaves it listed once.
        bow_keyframes db;
        db.add(1, range(0, 10));
        const auto twice = db.add(3, range(2, 10));
        db.bow_db.add_keyframe(twice);
        // The 10 words of keyframe 1 do not exceed 12, so the double entry pushes out the better
        // match.
        EXPECT_EQ(ids_of(db.bow_db.get_candidate_keyframes(query, 0.0f)), (std::set<unsigned int>{3}));
        db.bow_db.erase_keyframe(twice);
        // Listed once, keyframe 3 shares 8 words again. The largest count is now the 10 of
        // keyframe 1, the bar is back at 8, and keyframe 3 drops out although it is still in the
        // database.
        EXPECT_EQ(ids_of(db.bow_db.get_candidate_keyframes(query, 0.0f)), (std::set<unsigned int>{1}));
        db.bow_db.erase_keyframe(twice);
        EXPECT_EQ(ids_of(db.bow_db.get_candidate_keyframes(query, 0.0f)), (std::set<unsigned int>{1}));
    }
    {
        // A score equal to the minimum passes; with a largest count of 1 every sharer is scored.
        bow_keyframes db;
        db.add(1, {5});
        db.add(2, {5, 6});
        const auto single = bow_keyframes::words({5});
        // The bar is trunc(1 x 0.8) = 0, so one shared word is enough. Keyframe 1 equals the query
        // and scores 1.0; keyframe 2 spreads its weight over two words and stays below that.
        EXPECT_EQ(ids_of(db.bow_db.get_candidate_keyframes(single, 1.0f)), (std::set<unsigned int>{1}));
        EXPECT_EQ(ids_of(db.bow_db.get_candidate_keyframes(single, 0.0f)), (std::set<unsigned int>{1, 2}));
        // No keyframe holds word 7, so there is no largest count to start from and the result is
        // empty.
        EXPECT_TRUE(db.bow_db.get_candidate_keyframes(bow_keyframes::words({7}), 0.0f).empty());
    }
}

} // namespace
