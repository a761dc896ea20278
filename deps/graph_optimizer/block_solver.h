#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include <Eigen/Core>
#include <Eigen/StdVector>

#include "graph_optimizer/graph_element.h"

namespace graphopt {

// Builds the normal equations of the active edges block by block and solves them with a damping
// term: marginalised vertices are eliminated by the Schur complement, the reduced system over the
// other free vertices is factorised with Eigen's sparse LDLT.
class BlockSolver {
public:
    static constexpr int max_block = 7;
    using Block = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, 0, max_block, max_block>;
    using BlockVector = Eigen::Matrix<double, Eigen::Dynamic, 1, 0, max_block, 1>;

    // Indexes the free active vertices; false when a vertex is larger than max_block.
    bool buildStructure(const std::vector<Vertex*>& active_vertices);
    // Linearises every active edge and accumulates H and b (b = -J^T W e).
    void buildSystem(const std::vector<Edge*>& active_edges);
    // Largest diagonal entry of H.
    double maxDiagonal() const;
    // Solves (H + lambda I) dx = b; false when a factorisation fails or the step is not finite.
    bool solve(double lambda);
    // The step of the last solve, in the order of the free vertices; and b . dx terms for the gain ratio.
    const Eigen::VectorXd& step() const { return step_; }
    const Eigen::VectorXd& rhs() const { return rhs_; }
    // Applies the last step to the free vertices.
    void applyStep() const;

private:
    struct pose_landmark_block {
        int pose;
        Block h;
    };
    struct landmark_entry {
        Vertex* vertex;
        int offset;  // in the full step vector
        Block h_ll;
        BlockVector b_l;
        std::vector<pose_landmark_block> links;
    };
    struct pose_entry {
        Vertex* vertex;
        int offset;  // in the reduced and the full step vector
        Block h_pp;
        BlockVector b_p;
    };

    void addDiagonal(const Vertex& v, const Block& h, const BlockVector& b);
    template <int A>
    void addDiagonal(const Vertex& v, const Eigen::Matrix<double, A, A>& h, const Eigen::Matrix<double, A, 1>& b);
    void addCoupling(const Vertex& va, const Vertex& vc, const Block& h_ac);
    // H and b of an edge of D-dimensional errors on one free vertex of dimension A.
    template <int D, int A>
    static void unaryTerms(const Edge& edge, double weight, Eigen::Matrix<double, A, A>& h,
                           Eigen::Matrix<double, A, 1>& b);
    template <int D, int A>
    void addUnary(const Edge& edge, double weight);
    template <int D, int A, int C>
    void addBinary(const Edge& edge, double weight);
    bool addFixedSize(const Edge& edge, double weight);
    void addAnySize(const Edge& edge, double weight);

    static std::uint64_t pair_key(int i, int j) {
        return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(i)) << 32) | static_cast<std::uint32_t>(j);
    }

    std::vector<pose_entry> poses_;
    std::vector<landmark_entry> landmarks_;
    // Off-diagonal pose-pose blocks keyed (i, j) with i < j.
    std::unordered_map<std::uint64_t, Block> h_pp_off_;
    int pose_dim_ = 0;
    int total_dim_ = 0;
    struct pose_terms {
        Eigen::Matrix<double, 6, 6> h;
        Eigen::Matrix<double, 6, 1> b;
    };
    std::vector<unsigned char> edge_state_;
    std::vector<double> weights_;
    // The terms of the edges on one pose, formed with their linearisation.
    std::vector<pose_terms, Eigen::aligned_allocator<pose_terms>> pose_terms_;
    Eigen::VectorXd step_;
    Eigen::VectorXd rhs_;
};

} // namespace graphopt
