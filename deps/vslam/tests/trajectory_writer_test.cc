#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include "map_fixture.h"
#include "vslam/io/trajectory_line.h"
#include "vslam/io/trajectory_writer.h"

namespace {

using namespace vslam;
namespace fs = std::filesystem;

struct line {
    double time;
    Eigen::Quaterniond q;
};

std::vector<line> read_lines(const fs::path& path) {
    std::ifstream in(path);
    std::vector<line> lines;
    std::string text;
    while (std::getline(in, text)) {
        std::istringstream ss(text);
        line l;
        double x, y, z, w;
        ss >> l.time >> x >> y >> z >> w;
        EXPECT_FALSE(ss.fail()) << text;
        l.q = Eigen::Quaterniond(w, x, y, z);
        lines.push_back(l);
    }
    return lines;
}

Eigen::Matrix3d rot(double angle, const Eigen::Vector3d& axis) {
    return Eigen::AngleAxisd(angle, axis.normalized()).toRotationMatrix();
}

TEST(TrajectoryLine, RoundTripWithinTwelveDigits) {
    // The free line writer and the dump's own entry write the same line.
    using writer = void (*)(const Eigen::Matrix3d&, double, std::ostream&, unsigned int&);
    for (const writer write : {&io::write_trajectory_line, &io::trajectory_writer::write_rotation_line}) {
        for (const double angle : {0.0, 0.3, 2.9, M_PI}) {
            const Eigen::Matrix3d r = rot(angle, {0.3, -1.0, 0.2});
            std::ostringstream os;
            unsigned int count = 0;
            write(r, 1.5, os, count);
            EXPECT_EQ(count, 1u);
            EXPECT_EQ(os.precision(), 15);
            std::istringstream is(os.str());
            double t, x, y, z, w;
            is >> t >> x >> y >> z >> w;
            EXPECT_EQ(t, 1.5);
            EXPECT_LT((Eigen::Quaterniond(w, x, y, z).toRotationMatrix() - r).cwiseAbs().maxCoeff(), 1e-12)
                << angle;
        }
        std::ostringstream os;
        unsigned int count = 4;
        write(Eigen::Matrix3d::Identity(), 1.5, os, count);
        EXPECT_EQ(os.str(), "1.5 0 0 0 1\n");
        EXPECT_EQ(count, 5u);
    }
}

struct dump_fixture : test::map_fixture {
    // ctest runs each test as its own process, side by side: one file each.
    fs::path path = fs::path(SALVORA_TEST_TMP) / "vslam_trajectory" /
                    (std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".txt");
    std::shared_ptr<data::keyframe> ref = keyframe(0, 1, util::to_pose_matrix(rot(0.2, {0, 1, 0}), {1, 0, 0}));
    std::vector<double> times;
    io::trajectory_writer::rotation_list steps;

    dump_fixture() {
        fs::create_directories(path.parent_path());
        for (int i = 0; i < 8; ++i) {
            times.push_back(0.1 * (i + 1));
            steps.push_back(rot(0.01 * (i + 1), {1, 0, 0}));
        }
    }

    // Records input image i as a frame with the given camera-to-world rotation; lost frames get no
    // pose unless asked for one. Answers the frame's id.
    unsigned int record(int i, const Eigen::Matrix3d& rot_wc, bool lost, bool posed_when_lost = false) {
        data::frame frm(times[i], &camera, &orb, keypoints({}), {});
        if (!lost || posed_when_lost) {
            frm.set_pose_cw(util::to_pose_matrix(rot_wc.transpose(), Eigen::Vector3d::Zero()));
            frm.ref_keyfrm_ = ref;
        }
        map_db.update_frame_statistics(frm, lost);
        return frm.id_;
    }
};

TEST(TrajectoryWriter, OneLinePerInputImageWithUntrackedFramesChained) {
    dump_fixture f;
    // Images 0-1 before initialisation, 2-3 tracked, 4 lost, 5 tracked, 6-7 after tracking ended.
    f.record(2, rot(0.5, {0, 0, 1}), false);
    f.record(3, rot(0.6, {0, 0, 1}), false);
    f.record(4, Eigen::Matrix3d::Identity(), true);
    f.record(5, rot(0.8, {0, 0, 1}), false);
    io::trajectory_writer(&f.map_db).dump_frame_trajectory(f.path.string(), "TUM", f.times, f.steps);
    const auto lines = read_lines(f.path);
    ASSERT_EQ(lines.size(), f.times.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_NEAR(lines[i].time, f.times[i], 1e-12);
    }
    // The chain before tracking ends with the first tracked image's own rotation.
    const Eigen::Matrix3d before = f.steps[0].transpose() * f.steps[1].transpose() * f.steps[2].transpose();
    EXPECT_TRUE(lines[1].q.toRotationMatrix().isApprox(f.steps[0].transpose() * f.steps[1].transpose(), 1e-12));
    EXPECT_TRUE(lines[2].q.toRotationMatrix().isApprox(before * rot(0.5, {0, 0, 1}), 1e-9));
    // The lost image and the images after tracking ended are turned by their own rotations.
    const auto line = [&lines](int i) { return Eigen::Matrix3d(lines[i].q.toRotationMatrix()); };
    EXPECT_TRUE(line(4).isApprox(line(3) * f.steps[4].transpose(), 1e-9));
    EXPECT_TRUE(line(5).isApprox(before * rot(0.8, {0, 0, 1}), 1e-9));
    EXPECT_TRUE(line(6).isApprox(line(5) * f.steps[6].transpose(), 1e-9));
    EXPECT_TRUE(line(7).isApprox(line(6) * f.steps[7].transpose(), 1e-9));
    EXPECT_FALSE(line(4).isApprox(line(3), 1e-6));
}

TEST(TrajectoryWriter, TrackedOrientationsFollowTheChainUpToTheFirstTrackedImage) {
    // The chain of the images up to the first tracked one (its own included) turns every tracked
    // orientation, but only when some image came before it; a first frame within the time
    // tolerance of zero starts the file with its own orientation.
    struct fold_case {
        double first_time;
        int first_tracked;
        int folded; // images whose rotations turn the tracked orientations
    };
    for (const fold_case c : {fold_case{0.1, 2, 3}, fold_case{0.1, 0, 0}, fold_case{0.0, 0, 0}}) {
        dump_fixture f;
        for (std::size_t i = 0; i < f.times.size(); ++i) {
            f.times[i] = c.first_time + 0.1 * (static_cast<int>(i) - c.first_tracked);
        }
        std::vector<Eigen::Matrix3d> tracked;
        for (int i = c.first_tracked; i < c.first_tracked + 4; ++i) {
            tracked.push_back(rot(0.2 + 0.1 * i, {0.1, 0.3, 1}));
            f.record(i, tracked.back(), false);
        }
        io::trajectory_writer(&f.map_db).dump_frame_trajectory(f.path.string(), "TUM", f.times, f.steps);
        const auto lines = read_lines(f.path);
        ASSERT_EQ(lines.size(), f.times.size());
        Eigen::Matrix3d fold = Eigen::Matrix3d::Identity();
        for (int j = 0; j < c.folded; ++j) {
            fold = fold * f.steps[j].transpose();
        }
        for (int k = 0; k < 4; ++k) {
            const Eigen::Matrix3d got = lines[c.first_tracked + k].q.toRotationMatrix();
            EXPECT_LT(Eigen::AngleAxisd(got.transpose() * fold * tracked[k]).angle(), 1e-9)
                << c.first_time << " " << c.first_tracked << " line " << c.first_tracked + k;
        }
    }
}

TEST(TrajectoryWriter, WarnsOfFrameIdsMissingBetweenTrackedFrames) {
    // A lost frame without a pose leaves its id out of the tracked frames; one with a pose stays
    // among them, flagged, and leaves no hole.
    for (const bool posed_when_lost : {false, true}) {
        dump_fixture f;
        f.record(2, rot(0.5, {0, 0, 1}), false);
        const unsigned int before_gap = f.record(3, rot(0.6, {0, 0, 1}), false);
        const unsigned int lost_id = f.record(4, Eigen::Matrix3d::Identity(), true, posed_when_lost);
        f.record(5, rot(0.8, {0, 0, 1}), false);

        std::ostringstream log;
        const auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(log);
        spdlog::default_logger()->sinks().push_back(sink);
        io::trajectory_writer(&f.map_db).dump_frame_trajectory(f.path.string(), "TUM", f.times, f.steps);
        spdlog::default_logger()->sinks().pop_back();

        const std::string warning = "frame(s) from " + std::to_string(before_gap + 1) + " to " +
                                    std::to_string(lost_id) + " was/were skipped";
        EXPECT_EQ(log.str().find(warning) != std::string::npos, !posed_when_lost) << log.str();
        EXPECT_EQ(log.str().find("was/were skipped") != std::string::npos, !posed_when_lost) << log.str();
        EXPECT_EQ(log.str().find("the sizes of frame statistics are not matched"), std::string::npos);
        EXPECT_EQ(read_lines(f.path).size(), f.times.size());
    }
}

TEST(TrajectoryWriter, NothingTrackedChainsTheGivenRotations) {
    dump_fixture f;
    io::trajectory_writer(&f.map_db).dump_frame_trajectory(f.path.string(), "TUM", f.times, f.steps);
    const auto lines = read_lines(f.path);
    ASSERT_EQ(lines.size(), 8u);
    Eigen::Matrix3d chain = Eigen::Matrix3d::Identity();
    for (std::size_t i = 0; i < 8; ++i) {
        chain = chain * f.steps[i].transpose();
        EXPECT_TRUE(lines[i].q.toRotationMatrix().isApprox(chain, 1e-12)) << i;
    }
    try {
        io::trajectory_writer(&f.map_db).dump_frame_trajectory("/nonexistent/dir/t.txt", "TUM", f.times, f.steps);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "cannot create a file at /nonexistent/dir/t.txt");
    }
}

// A file that opens but takes no line (a full disk) must not pass for a trajectory: the re-render
// would turn the frames past its end by nothing.
TEST(TrajectoryWriter, AFileThatCannotBeWrittenRaises) {
    if (!fs::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full";
    }
    dump_fixture f;
    try {
        io::trajectory_writer(&f.map_db).dump_frame_trajectory("/dev/full", "TUM", f.times, f.steps);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "cannot write the file at /dev/full");
    }
}

} // namespace
