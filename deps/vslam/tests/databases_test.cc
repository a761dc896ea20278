#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "vslam/camera/equirectangular.h"
#include "vslam/camera/rectilinear.h"
#include "vslam/data/camera_database.h"
#include "vslam/data/orb_params_database.h"
#include "vslam/feature/orb_params.h"

namespace {

using namespace vslam;
namespace fs = std::filesystem;

std::unique_ptr<camera::base> pinhole(const std::string& name, double k1) {
    return std::make_unique<camera::perspective>(name, camera::setup_type_t::Monocular, camera::color_order_t::RGB,
                                                 640, 480, 30.0, 500.0, 510.0, 320.0, 240.0, k1, 0.01, 0.001, 0.002,
                                                 0.0, 0.0, 40.0);
}

struct sqlite_file {
    sqlite3* db = nullptr;
    explicit sqlite_file(const fs::path& path) {
        fs::create_directories(path.parent_path());
        sqlite3_open(path.c_str(), &db);
    }
    ~sqlite_file() { sqlite3_close(db); }
};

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
    fs::remove(path);
    {
        sqlite_file file(path);
        ASSERT_TRUE(db.save_to_sqlite(file.db));
        ASSERT_TRUE(db.save_to_sqlite(file.db));  // the table is replaced, not appended to
    }
    sqlite_file file(path);
    data::camera_database from_sqlite;
    ASSERT_TRUE(from_sqlite.load_from_sqlite(file.db));
    EXPECT_EQ(from_sqlite.to_json(), json);
    const auto* e = from_sqlite.get_camera("e");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->model_type_, camera::model_type_t::Equirectangular);
    EXPECT_EQ(from_sqlite.get_camera("a")->depth_thr_, 0.0);
    EXPECT_EQ(from_sqlite.get_camera("missing"), nullptr);
}

TEST(CameraDatabase, RecordsWithBadNamesAreRefused) {
    data::camera_database db;
    nlohmann::json json = {{"x", std::make_unique<camera::equirectangular>("x", camera::color_order_t::Gray, 100, 50, 30.0)->to_json()}};
    json["x"]["setup_type"] = "Stereo";
    db.from_json(json);
    EXPECT_EQ(db.get_camera("x")->setup_type_, camera::setup_type_t::Monocular);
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
    json["orb"]["scale_factor"] = static_cast<double>(1.2f) + 5e-7;
    EXPECT_NO_THROW(db.from_json(json));
    json["orb"]["num_levels"] = 9;
    EXPECT_THROW(db.from_json(json), std::runtime_error);
    data::orb_params_database other;
    other.from_json(db.to_json());
    ASSERT_NE(other.get_orb_params("orb"), nullptr);
    EXPECT_EQ(other.get_orb_params("orb")->num_levels_, 8u);
}

} // namespace
