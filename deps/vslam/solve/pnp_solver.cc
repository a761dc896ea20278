/*
 * Estimates a camera pose from world points and the bearings under which they are seen, using EPnP
 * inside RANSAC. Each point is written as a weighted mix of four control points, so the unknowns
 * shrink to the control points' camera coordinates. These are a combination of four near-null
 * vectors whose weights (betas) follow from the known distances between control points. Three
 * starting guesses are refined, turned into rigid motions and compared by angular error. The
 * RANSAC loop runs this on sets of four matches, scores the pose against all matches with gates
 * set per keypoint, and may refit to the inliers.
 */
#include "vslam/solve/pnp_solver.h"

#include <array>
#include <cmath>
#include <limits>
#include <stdexcept>

#include <Eigen/QR>
#include <Eigen/LU>
#include <Eigen/SVD>
#include <spdlog/spdlog.h>

#include "vslam/feature/trigonometric.h"
#include "vslam/util/random_array.h"

namespace vslam {
namespace solve {

namespace {

using control_points = std::array<Eigen::Vector3d, 4>;
using eigen_alloc_vector_3d = camera::eigen_alloc_vector_3d;
using vector_12 = Eigen::Matrix<double, 12, 1>;
using matrix_6x10 = Eigen::Matrix<double, 6, 10>;
using vector_4 = Eigen::Vector4d;
using vector_6 = Eigen::Matrix<double, 6, 1>;
using barycentric_list = std::vector<vector_4, Eigen::aligned_allocator<vector_4>>;
// This order defines the rows of both the distance system and rho; the two must use the same one.
constexpr std::array<std::pair<int, int>, 6> control_pairs = {{{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}}};

// Takes the centroid plus one point along each principal axis, offset by the standard deviation
// there. Points (1, 0, 0) and (-1, 0, 0) give a gram entry of 2 and an offset of sqrt(2 / 2) = 1;
// the other two control points fall on the centroid. The input must not be empty, since the
// centroid divides by n.
control_points choose_control_points(const eigen_alloc_vector_3d& pos_ws) {
    const auto n = static_cast<double>(pos_ws.size());
    control_points cws;
    cws[0].setZero();
    for (const auto& p : pos_ws) {
        cws[0] += p;
    }
    cws[0] /= n;
    Eigen::Matrix3d gram = Eigen::Matrix3d::Zero();
    for (const auto& p : pos_ws) {
        const Eigen::Vector3d d = p - cws[0];
        gram += d * d.transpose();
    }
    const Eigen::JacobiSVD<Eigen::Matrix3d> svd(gram, Eigen::ComputeFullU | Eigen::ComputeFullV);
    for (int k = 0; k < 3; ++k) {
        cws[k + 1] = cws[0] + std::sqrt(svd.singularValues()(k) / n) * svd.matrixU().col(k);
    }
    return cws;
}

// The four weights of a point add up to 1, so they survive any rigid motion: the same weights
// rebuild the point from control points in camera coordinates.
barycentric_list compute_barycentric_coordinates(
    const eigen_alloc_vector_3d& pos_ws, const control_points& cws) {
    Eigen::Matrix3d c;
    for (int k = 0; k < 3; ++k) {
        c.col(k) = cws[k + 1] - cws[0];
    }
    const Eigen::JacobiSVD<Eigen::Matrix3d> svd(c, Eigen::ComputeFullU | Eigen::ComputeFullV);
    Eigen::Vector3d q;
    for (int k = 0; k < 3; ++k) {
        // Planar or collinear points make some axes vanish. The pseudo-inverse then gives those
        // directions no weight instead of dividing by zero. The limit is absolute, in the units of
        // the world points.
        q(k) = svd.singularValues()(k) > 1e-6 ? 1.0 / svd.singularValues()(k) : 0.0;
    }
    const Eigen::Matrix3d pinv = svd.matrixV() * q.asDiagonal() * svd.matrixU().transpose();
    barycentric_list alphas;
    alphas.reserve(pos_ws.size());
    for (const auto& p : pos_ws) {
        const Eigen::Vector3d a = pinv * (p - cws[0]);
        alphas.emplace_back(1.0 - a.sum(), a(0), a(1), a(2));
    }
    return alphas;
}

Eigen::Matrix<double, 3, 1> segment(const vector_12& v, int j) {
    return v.segment<3>(3 * j);
}

// Two rows per correspondence: the image-plane equations of its point in the control-point basis.
Eigen::MatrixXd build_projection_matrix(const eigen_alloc_vector_3d& bearings, const barycentric_list& alphas) {
    const std::size_t n = bearings.size();
    Eigen::MatrixXd m(2 * n, 12);
    for (std::size_t i = 0; i < n; ++i) {
        // Dividing by z discards the sign of the bearing, so a ray and its opposite give the same
        // equations; points_in_camera settles the side afterwards.
        const double u = bearings[i](0) / bearings[i](2);
        const double v = bearings[i](1) / bearings[i](2);
        for (int j = 0; j < 4; ++j) {
            const double a = alphas[i](j);
            // Summed over j, this row states x - u z = 0 for the point in camera coordinates, and
            // the next one y - v z = 0.
            m.block<1, 3>(2 * i, 3 * j) << a, 0.0, -a * u;
            m.block<1, 3>(2 * i + 1, 3 * j) << 0.0, a, -a * v;
        }
    }
    return m;
}

// Row r: the squared distance of control-point pair r as a quadratic form in the four weights.
matrix_6x10 build_distance_system(const std::array<vector_12, 4>& null_vectors) {
    matrix_6x10 l;
    for (int r = 0; r < 6; ++r) {
        const int a = control_pairs[r].first;
        const int b = control_pairs[r].second;
        std::array<Eigen::Vector3d, 4> d;
        for (int k = 0; k < 4; ++k) {
            d[k] = segment(null_vectors[k], a) - segment(null_vectors[k], b);
        }
        // Columns hold the products b0b0, b0b1, b1b1, b0b2, b1b2, b2b2, b0b3, b1b3, b2b3, b3b3.
        // The column choices in the solvers and the indices in refine_betas depend on this order.
        l.row(r) << d[0].dot(d[0]), 2 * d[0].dot(d[1]), d[1].dot(d[1]), 2 * d[0].dot(d[2]), 2 * d[1].dot(d[2]),
            d[2].dot(d[2]), 2 * d[0].dot(d[3]), 2 * d[1].dot(d[3]), 2 * d[2].dot(d[3]), d[3].dot(d[3]);
    }
    return l;
}

vector_6 compute_control_point_distances(const control_points& cws) {
    vector_6 rho;
    for (int r = 0; r < 6; ++r) {
        rho(r) = (cws[control_pairs[r].first] - cws[control_pairs[r].second]).squaredNorm();
    }
    return rho;
}

// Signs of the two-weight solutions, shared by the dimension-2 and -3 cases.
void betas_from_first_three(double g1, double g2, double g3, vector_4& betas) {
    // g1, g2, g3 stand for b0b0, b0b1 and b1b1. A negative g1 means the fit came out negated, so
    // g3 is expected to be negative as well; if its sign disagrees, b1 becomes 0.
    if (g1 < 0) {
        betas(0) = std::sqrt(-g1);
        betas(1) = g3 < 0 ? std::sqrt(-g3) : 0.0;
    } else {
        betas(0) = std::sqrt(g1);
        betas(1) = g3 > 0 ? std::sqrt(g3) : 0.0;
    }
    // The sign of b0b1 goes to b0: g = (4, -6, 9) first gives (2, 3) and then (-2, 3), whose
    // product is -6.
    if (g2 < 0) {
        betas(0) = -betas(0);
    }
}

Eigen::VectorXd least_squares_columns(const matrix_6x10& l, const vector_6& rho, const std::vector<int>& columns) {
    Eigen::MatrixXd sub(6, static_cast<int>(columns.size()));
    for (std::size_t k = 0; k < columns.size(); ++k) {
        sub.col(static_cast<int>(k)) = l.col(columns[k]);
    }
    // The products are treated as independent unknowns, which makes the problem linear. Six
    // distances allow at most six of the ten, so the callers pick subsets.
    return sub.jacobiSvd(Eigen::ComputeThinU | Eigen::ComputeThinV).solve(rho);
}

vector_4 solve_betas_two(const matrix_6x10& l, const vector_6& rho) {
    const Eigen::VectorXd g = least_squares_columns(l, rho, {0, 1, 2});
    vector_4 betas = vector_4::Zero();
    betas_from_first_three(g(0), g(1), g(2), betas);
    return betas;
}

vector_4 solve_betas_three(const matrix_6x10& l, const vector_6& rho) {
    // Adds b0b2 and b1b2 to the three products of the two-weight case. Dividing the fitted b0b2 by
    // b0 then gives b2, while b3 stays zero.
    const Eigen::VectorXd g = least_squares_columns(l, rho, {0, 1, 2, 3, 4});
    vector_4 betas = vector_4::Zero();
    betas_from_first_three(g(0), g(1), g(2), betas);
    betas(2) = g(3) / betas(0);
    return betas;
}

vector_4 solve_betas_four(const matrix_6x10& l, const vector_6& rho) {
    // These four columns are the products containing b0, so one square root and three divisions
    // give all weights: g = (4, 2, -6, 0) gives (2, 1, -3, 0). A fully negated g gives the same
    // result through the other branch.
    const Eigen::VectorXd g = least_squares_columns(l, rho, {0, 1, 3, 6});
    vector_4 betas;
    if (g(0) < 0) {
        const double b1 = std::sqrt(-g(0));
        betas << b1, -g(1) / b1, -g(2) / b1, -g(3) / b1;
    } else {
        const double b1 = std::sqrt(g(0));
        betas << b1, g(1) / b1, g(2) / b1, g(3) / b1;
    }
    return betas;
}

// Gauss-Newton on the six squared distances: a is their derivative with respect to the weights,
// and e is what is still missing from rho. The number of steps is fixed with no convergence test,
// and zero iterations leave the initial guess unchanged.
void refine_betas(const matrix_6x10& l, const vector_6& rho, unsigned int iterations, vector_4& b) {
    for (unsigned int it = 0; it < iterations; ++it) {
        Eigen::Matrix<double, 6, 4> a;
        vector_6 e;
        for (int r = 0; r < 6; ++r) {
            const auto lr = l.row(r);
            a(r, 0) = 2 * lr(0) * b(0) + lr(1) * b(1) + lr(3) * b(2) + lr(6) * b(3);
            a(r, 1) = lr(1) * b(0) + 2 * lr(2) * b(1) + lr(4) * b(2) + lr(7) * b(3);
            a(r, 2) = lr(3) * b(0) + lr(4) * b(1) + 2 * lr(5) * b(2) + lr(8) * b(3);
            a(r, 3) = lr(6) * b(0) + lr(7) * b(1) + lr(8) * b(2) + 2 * lr(9) * b(3);
            e(r) = rho(r) - (lr(0) * b(0) * b(0) + lr(1) * b(0) * b(1) + lr(2) * b(1) * b(1) + lr(3) * b(0) * b(2) +
                             lr(4) * b(1) * b(2) + lr(5) * b(2) * b(2) + lr(6) * b(0) * b(3) + lr(7) * b(1) * b(3) +
                             lr(8) * b(2) * b(3) + lr(9) * b(3) * b(3));
        }
        b += a.householderQr().solve(e);
    }
}

control_points control_points_in_camera(const vector_4& betas, const std::array<vector_12, 4>& null_vectors) {
    vector_12 combined = vector_12::Zero();
    for (int k = 0; k < 4; ++k) {
        combined += betas(k) * null_vectors[k];
    }
    control_points ccs;
    for (int j = 0; j < 4; ++j) {
        ccs[j] = segment(combined, j);
    }
    return ccs;
}

// The points from their barycentric coordinates, turned to the side of the first bearing.
eigen_alloc_vector_3d points_in_camera(const barycentric_list& alphas, const control_points& ccs,
                                       const eigen_alloc_vector_3d& bearings) {
    eigen_alloc_vector_3d pcs(alphas.size());
    for (std::size_t i = 0; i < alphas.size(); ++i) {
        pcs[i].setZero();
        for (int j = 0; j < 4; ++j) {
            pcs[i] += alphas[i](j) * ccs[j];
        }
    }
    // The distances are quadratic in the betas and cannot reveal their common sign. The first
    // point decides for all: if its depth is negative and its bearing has positive z, the whole
    // set is negated. At least one point is therefore required.
    if ((pcs[0](2) > 0) != (bearings[0](2) > 0)) {
        for (auto& p : pcs) {
            p = -p;
        }
    }
    return pcs;
}

// The rigid motion taking the world points onto the camera points (centroids and SVD).
void estimate_rotation_translation(const eigen_alloc_vector_3d& pcs, const eigen_alloc_vector_3d& pos_ws,
                                   Eigen::Matrix3d& rot, Eigen::Vector3d& trans) {
    const std::size_t n = pcs.size();
    Eigen::Vector3d pc0 = Eigen::Vector3d::Zero();
    Eigen::Vector3d pw0 = Eigen::Vector3d::Zero();
    for (std::size_t i = 0; i < n; ++i) {
        pc0 += pcs[i];
        pw0 += pos_ws[i];
    }
    pc0 /= static_cast<double>(n);
    pw0 /= static_cast<double>(n);
    Eigen::Matrix3d h = Eigen::Matrix3d::Zero();
    for (std::size_t i = 0; i < n; ++i) {
        // Camera offsets stand on the left and world offsets on the right, so U V^T turns world
        // directions into camera directions.
        h += (pcs[i] - pc0) * (pos_ws[i] - pw0).transpose();
    }
    const Eigen::JacobiSVD<Eigen::Matrix3d> svd_h(h, Eigen::ComputeFullU | Eigen::ComputeFullV);
    rot = svd_h.matrixU() * svd_h.matrixV().transpose();
    // A determinant of -1 is a reflection. Flipping the axis of the smallest singular value gives
    // the best proper rotation at the least loss of fit.
    if (rot.determinant() < 0) {
        rot = svd_h.matrixU() * Eigen::Vector3d(1, 1, -1).asDiagonal() * svd_h.matrixV().transpose();
    }
    trans = pc0 - rot * pw0;
}

// Averages 1 - cos of the angle between bearing and transformed point: 0 is perfect and 2 is
// opposite. Just the point is divided by its length, so bearings must be unit vectors.
double mean_angular_error(const eigen_alloc_vector_3d& bearings, const eigen_alloc_vector_3d& pos_ws,
                          const Eigen::Matrix3d& rot, const Eigen::Vector3d& trans) {
    double sum = 0.0;
    for (std::size_t i = 0; i < bearings.size(); ++i) {
        const Eigen::Vector3d p = rot * pos_ws[i] + trans;
        sum += 1.0 - bearings[i].dot(p) / p.norm();
    }
    return sum / static_cast<double>(bearings.size());
}

} // namespace

pnp_solver::pnp_solver(const eigen_alloc_vector_3d& valid_bearings, const std::vector<cv::KeyPoint>& valid_keypts,
                       const eigen_alloc_vector_3d& valid_points, const std::vector<float>& scale_factors,
                       unsigned int min_num_inliers, bool use_fixed_seed, unsigned int num_refinement_iterations)
    : num_matches_(static_cast<unsigned int>(valid_bearings.size())),
      bearings_(valid_bearings),
      positions_(valid_points),
      min_num_inliers_(min_num_inliers),
      random_engine_(util::make_random_engine(use_fixed_seed)),
      num_refinement_iterations_(num_refinement_iterations) {
    spdlog::trace("CONSTRUCT: solve::pnp_solver");
    // Scoring walks the bearings and positions side by side.
    if (valid_points.size() != num_matches_ || valid_keypts.size() != num_matches_) {
        throw std::out_of_range("pnp_solver: bearings, keypoints and positions differ in number");
    }
    max_cos_errors_.reserve(num_matches_);
    for (unsigned int i = 0; i < num_matches_; ++i) {
        // A negative octave wraps to a huge unsigned value, so at() throws std::out_of_range for
        // it just as for a level beyond the scale table.
        const auto level = static_cast<unsigned int>(valid_keypts.at(i).octave);
        // The scale factor is read as an angle in degrees: a keypoint at factor 1.44 gets a
        // nominal tolerance of 1.44 degrees, wider than one at factor 1.
        const auto angle = static_cast<float>(scale_factors.at(level) * M_PI / 180.0);
        max_cos_errors_.push_back(feature::fast_cos(angle));
    }
}

pnp_solver::~pnp_solver() {
    spdlog::trace("DESTRUCT: solve::pnp_solver");
}

void pnp_solver::find_via_ransac(unsigned int max_num_iter, bool refit_with_inliers) {
    constexpr unsigned int min_set_size = 4;
    // Four points are the smallest set the solver samples. On this path pose and flags are left as
    // they were, and valid_ reports the failure.
    if (num_matches_ < min_set_size || num_matches_ < min_num_inliers_) {
        valid_ = false;
        return;
    }
    inlier_flags_.assign(num_matches_, false);
    double min_cost = std::numeric_limits<double>::max();
    eigen_alloc_vector_3d min_bearings(min_set_size);
    eigen_alloc_vector_3d min_points(min_set_size);
    std::vector<bool> is_inlier_in_sac;
    for (unsigned int iter = 0; iter < max_num_iter; ++iter) {
        const auto indices =
            util::draw_random_indices(min_set_size, 0, static_cast<int>(num_matches_) - 1, random_engine_);
        for (unsigned int i = 0; i < min_set_size; ++i) {
            min_bearings[i] = bearings_.at(indices[i]);
            min_points[i] = positions_.at(indices[i]);
        }
        Eigen::Matrix3d rot_cw;
        Eigen::Vector3d trans_cw;
        // A degenerate set has no finite solution: nothing to score.
        if (!std::isfinite(compute_pose(min_bearings, min_points, rot_cw, trans_cw, num_refinement_iterations_))) {
            continue;
        }
        double cost = 0.0;
        const unsigned int num_inliers = score_hypothesis(rot_cw, trans_cw, is_inlier_in_sac, cost);
        // Support must exceed the minimum, so a limit of 10 needs 11 inliers. Cost then ranks the
        // poses that qualify.
        if (min_num_inliers_ < num_inliers && cost < min_cost) {
            min_cost = cost;
            best_rotation_cw_ = rot_cw;
            best_translation_cw_ = trans_cw;
            inlier_flags_ = is_inlier_in_sac;
        }
    }
    // min_cost leaves its starting value just when some pose was accepted.
    valid_ = min_cost < std::numeric_limits<double>::max();
    if (!refit_with_inliers || !valid_) {
        return;
    }
    eigen_alloc_vector_3d inlier_bearings;
    eigen_alloc_vector_3d inlier_points;
    for (unsigned int i = 0; i < num_matches_; ++i) {
        if (inlier_flags_[i]) {
            inlier_bearings.push_back(bearings_[i]);
            inlier_points.push_back(positions_[i]);
        }
    }
    // Replaces the pose alone: the flags still describe the winning sample. compute_pose writes
    // its outputs after finding a candidate with finite error, so otherwise the sampled pose
    // survives.
    compute_pose(inlier_bearings, inlier_points, best_rotation_cw_, best_translation_cw_, num_refinement_iterations_);
}

unsigned int pnp_solver::score_hypothesis(const Eigen::Matrix3d& rot_cw, const Eigen::Vector3d& trans_cw,
                                          std::vector<bool>& is_inlier, double& cost) const {
    is_inlier.resize(num_matches_);
    cost = 0.0;
    unsigned int num_inliers = 0;
    for (unsigned int i = 0; i < num_matches_; ++i) {
        const Eigen::Vector3d p = rot_cw * positions_[i] + trans_cw;
        const double cos = bearings_[i].dot(p) / p.norm();
        // A point at the camera centre gives a zero length and NaN, which fails this comparison
        // and is counted as an outlier.
        if (cos > max_cos_errors_[i]) {
            is_inlier[i] = true;
            cost += 1.0 - cos;
            ++num_inliers;
        } else {
            is_inlier[i] = false;
            // Outliers pay the cost of an inlier at their own gate, so a keypoint with a wide
            // tolerance is charged more for missing it.
            cost += 1.0f - max_cos_errors_[i];
        }
    }
    return num_inliers;
}

// Returns the mean angular error of the best candidate, or infinity if no candidate had a usable
// one; in that case rot_cw and trans_cw are not written. Callers must check the result before
// using a pose they did not initialise.
double pnp_solver::compute_pose(const eigen_alloc_vector_3d& bearings, const eigen_alloc_vector_3d& pos_ws,
                                Eigen::Matrix3d& rot_cw, Eigen::Vector3d& trans_cw,
                                unsigned int num_refinement_iterations) {
    if (bearings.size() != pos_ws.size()) {
        throw std::out_of_range("pnp_solver::compute_pose: bearings and positions differ in number");
    }
    const control_points cws = choose_control_points(pos_ws);
    const barycentric_list alphas = compute_barycentric_coordinates(pos_ws, cws);
    const Eigen::MatrixXd m = build_projection_matrix(bearings, alphas);
    // The product is 12 x 12 for any number of points, which keeps the decomposition the same size
    // for a sample and for a large refit.
    const Eigen::Matrix<double, 12, 12> mtm = m.transpose() * m;
    const Eigen::JacobiSVD<Eigen::Matrix<double, 12, 12>> svd(mtm, Eigen::ComputeFullU | Eigen::ComputeFullV);
    std::array<vector_12, 4> null_vectors;
    for (int k = 0; k < 4; ++k) {
        // Columns are taken from the smallest singular value upwards. Four points give just eight
        // equations for twelve unknowns, so a null space of four dimensions has to be covered.
        null_vectors[k] = svd.matrixU().col(11 - k);
    }
    const matrix_6x10 l = build_distance_system(null_vectors);
    const vector_6 rho = compute_control_point_distances(cws);

    // The guesses assume two, three or four active weights. Which one fits depends on the data, so
    // all are refined and judged by the angular error of their pose.
    std::array<vector_4, 3> initial = {solve_betas_two(l, rho), solve_betas_three(l, rho), solve_betas_four(l, rho)};
    double min_error = std::numeric_limits<double>::max();
    for (auto& betas : initial) {
        refine_betas(l, rho, num_refinement_iterations, betas);
        const eigen_alloc_vector_3d pcs = points_in_camera(alphas, control_points_in_camera(betas, null_vectors), bearings);
        Eigen::Matrix3d rot;
        Eigen::Vector3d trans;
        estimate_rotation_translation(pcs, pos_ws, rot, trans);
        const double error = mean_angular_error(bearings, pos_ws, rot, trans);
        // NaN errors fail this test, so a broken candidate cannot displace a usable one; on a tie
        // the earlier candidate stays.
        if (error < min_error) {
            min_error = error;
            rot_cw = rot;
            trans_cw = trans;
        }
    }
    return min_error < std::numeric_limits<double>::max() ? min_error : std::numeric_limits<double>::infinity();
}

} // namespace solve
} // namespace vslam
