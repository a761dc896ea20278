/*
 * Forms and solves the damped normal equations of a graph, with marginalised vertices, the
 * landmarks, eliminated through the Schur complement so that the sparse factorisation covers the
 * poses alone. buildStructure comes first and gives each free vertex its index and offset;
 * buildSystem sums the edge terms into the blocks, solve computes the step and applyStep moves the
 * vertices by it. solve works on copies of the blocks, so it can be repeated with another lambda
 * without a new buildSystem.
 */
#include "graph_optimizer/block_solver.h"

#include <algorithm>

#include <Eigen/Cholesky>
#include <Eigen/SparseCholesky>
#include <Eigen/SparseCore>

#include "graph_optimizer/parallel_chunks.h"

namespace graphopt {

// Poses take the front of the step vector and landmarks the rest: two poses of 6 and one landmark
// of 3 get offsets 0, 6 and 12, in total 15. A free vertex larger than max_block makes it return
// false with the lists only partly filled.
bool BlockSolver::buildStructure(const std::vector<Vertex*>& active_vertices) {
    poses_.clear();
    landmarks_.clear();
    pose_dim_ = 0;
    for (Vertex* v : active_vertices) {
        // A fixed vertex gets no solver index here, so code that uses the index must test fixed()
        // first.
        if (v->fixed()) {
            continue;
        }
        const int d = v->dimension();
        if (d > max_block) {
            return false;
        }
        if (v->marginalized()) {
            v->setSolverIndex(static_cast<int>(landmarks_.size()));
            landmarks_.push_back({v, 0, Block::Zero(d, d), BlockVector::Zero(d), {}});
        } else {
            v->setSolverIndex(static_cast<int>(poses_.size()));
            poses_.push_back({v, pose_dim_, Block::Zero(d, d), BlockVector::Zero(d)});
            pose_dim_ += d;
        }
    }
    total_dim_ = pose_dim_;
    // Landmark offsets can be set only now, once the total size of the poses is known.
    for (auto& l : landmarks_) {
        l.offset = total_dim_;
        total_dim_ += l.vertex->dimension();
    }
    return true;
}

void BlockSolver::addDiagonal(const Vertex& v, const Block& h, const BlockVector& b) {
    if (v.marginalized()) {
        auto& l = landmarks_[static_cast<std::size_t>(v.solverIndex())];
        l.h_ll += h;
        l.b_l += b;
    } else {
        auto& p = poses_[static_cast<std::size_t>(v.solverIndex())];
        p.h_pp += h;
        p.b_p += b;
    }
}

// The same sum with the size known at compile time. A must be the vertex's dimension, so that the
// corner covers the whole block.
template <int A>
void BlockSolver::addDiagonal(const Vertex& v, const Eigen::Matrix<double, A, A>& h, const Eigen::Matrix<double, A, 1>& b) {
    if (v.marginalized()) {
        auto& l = landmarks_[static_cast<std::size_t>(v.solverIndex())];
        l.h_ll.template topLeftCorner<A, A>() += h;
        l.b_l.template head<A>() += b;
    } else {
        auto& p = poses_[static_cast<std::size_t>(v.solverIndex())];
        p.h_pp.template topLeftCorner<A, A>() += h;
        p.b_p.template head<A>() += b;
    }
}

// h_ac = J_a^T W J_c of two free vertices of one edge.
void BlockSolver::addCoupling(const Vertex& va, const Vertex& vc, const Block& h_ac) {
    const int ia = va.solverIndex();
    const int ic = vc.solverIndex();
    if (!va.marginalized() && !vc.marginalized()) {
        // Both ends are the same vertex, so the two cross terms fall on its diagonal block, one
        // the transpose of the other.
        if (ia == ic) {
            poses_[static_cast<std::size_t>(ia)].h_pp += h_ac + h_ac.transpose();
            return;
        }
        // Each pose pair is stored once, under the smaller index first. A term for poses 5 and 2
        // is transposed and added under (2, 5).
        const std::uint64_t key = ia < ic ? pair_key(ia, ic) : pair_key(ic, ia);
        const Block h = ia < ic ? h_ac : Block(h_ac.transpose());
        auto it = h_pp_off_.find(key);
        if (it == h_pp_off_.end()) {
            h_pp_off_.emplace(key, h);
        } else {
            it->second += h;
        }
    } else if (va.marginalized() && vc.marginalized()) {
        // Landmark-landmark coupling does not occur in the graphs built here; an edge between two
        // marginalised vertices contributes only its diagonal blocks.
        if (ia == ic) {
            landmarks_[static_cast<std::size_t>(ia)].h_ll += h_ac + h_ac.transpose();
        }
    } else {
        // Stored with the landmark as J_pose^T W J_landmark.
        const bool a_is_pose = !va.marginalized();
        const int pose = a_is_pose ? ia : ic;
        auto& links = landmarks_[static_cast<std::size_t>(a_is_pose ? ic : ia)].links;
        // Several edges may join the same landmark and pose; their terms are merged into one link,
        // so solve meets each pose once per landmark.
        auto it = std::find_if(links.begin(), links.end(),
                               [pose](const pose_landmark_block& link) { return link.pose == pose; });
        const Block h = a_is_pose ? h_ac : Block(h_ac.transpose());
        if (it == links.end()) {
            links.push_back({pose, h});
        } else {
            it->h += h;
        }
    }
}

// The common edges with their sizes known at compile time: D-dimensional errors on one vertex of
// dimension A, or on two of dimensions A and C.
template <int D, int A>
void BlockSolver::unaryTerms(const Edge& edge, double weight, Eigen::Matrix<double, A, A>& h,
                             Eigen::Matrix<double, A, 1>& b) {
    const Eigen::Map<const Eigen::Matrix<double, D, 1>> e(edge.errorData());
    // The robust weight scales the information, and so enters both h and b.
    const Eigen::Matrix<double, D, D> w = weight * Eigen::Map<const Eigen::Matrix<double, D, D>>(edge.informationData());
    const Eigen::Map<const Eigen::Matrix<double, D, A>> ja(edge.jacobianData(0));
    const Eigen::Matrix<double, A, D> ja_t_w = ja.transpose() * w;
    h = ja_t_w * ja;
    // The minus sign puts the negative gradient on the right-hand side, so the solution is added
    // to the estimates as it is.
    b = -(ja_t_w * e);
}

template <int D, int A>
void BlockSolver::addUnary(const Edge& edge, double weight) {
    Eigen::Matrix<double, A, A> h;
    Eigen::Matrix<double, A, 1> b;
    unaryTerms<D, A>(edge, weight, h, b);
    addDiagonal<A>(*edge.vertices()[0], h, b);
}

// For D = 2, A = 3, C = 6 the Jacobians are 2 x 3 and 2 x 6 and the coupling block is 3 x 6. A
// fixed vertex drops its own block and the coupling, but the free one still gets its diagonal
// terms.
template <int D, int A, int C>
void BlockSolver::addBinary(const Edge& edge, double weight) {
    const Vertex& va = *edge.vertices()[0];
    const Vertex& vc = *edge.vertices()[1];
    const Eigen::Map<const Eigen::Matrix<double, D, 1>> e(edge.errorData());
    const Eigen::Matrix<double, D, D> w = weight * Eigen::Map<const Eigen::Matrix<double, D, D>>(edge.informationData());
    const Eigen::Map<const Eigen::Matrix<double, D, A>> ja(edge.jacobianData(0));
    const Eigen::Map<const Eigen::Matrix<double, D, C>> jc(edge.jacobianData(1));
    const Eigen::Matrix<double, A, D> ja_t_w = ja.transpose() * w;
    if (!va.fixed()) {
        const Eigen::Matrix<double, A, A> h = ja_t_w * ja;
        const Eigen::Matrix<double, A, 1> b = -(ja_t_w * e);
        addDiagonal<A>(va, h, b);
    }
    if (!vc.fixed()) {
        const Eigen::Matrix<double, C, D> jc_t_w = jc.transpose() * w;
        const Eigen::Matrix<double, C, C> h = jc_t_w * jc;
        const Eigen::Matrix<double, C, 1> b = -(jc_t_w * e);
        addDiagonal<C>(vc, h, b);
    }
    if (!va.fixed() && !vc.fixed()) {
        const Eigen::Matrix<double, A, C> h_ac = ja_t_w * jc;
        addCoupling(va, vc, h_ac);
    }
}

// Picks the fixed-size code for the listed sizes. On false nothing has been added, so the caller
// can pass the same edge to addAnySize without counting it twice.
bool BlockSolver::addFixedSize(const Edge& edge, double weight) {
    const auto& vs = edge.vertices();
    const int d = edge.dimension();
    if (vs.size() == 1) {
        const int a = vs[0]->dimension();
        if (d == 2 && a == 6) {
            addUnary<2, 6>(edge, weight);
        } else if (d == 3 && a == 6) {
            addUnary<3, 6>(edge, weight);
        } else {
            return false;
        }
        return true;
    }
    // The order counts: the vertex of dimension 3 must come first. The same pair the other way
    // round takes the general path.
    if (vs.size() == 2 && vs[0]->dimension() == 3 && vs[1]->dimension() == 6) {
        if (d == 2) {
            addBinary<2, 3, 6>(edge, weight);
        } else if (d == 3) {
            addBinary<3, 3, 6>(edge, weight);
        } else {
            return false;
        }
        return true;
    }
    return false;
}

// Handles edges with any number of vertices by visiting each free pair once, with c above a;
// addCoupling sorts out which way round the block is stored.
void BlockSolver::addAnySize(const Edge& edge, double weight) {
    const auto& vs = edge.vertices();
    const int d = edge.dimension();
    const Eigen::Map<const Eigen::MatrixXd> e(edge.errorData(), d, 1);
    const Block w = weight * Eigen::Map<const Eigen::MatrixXd>(edge.informationData(), d, d);
    for (std::size_t a = 0; a < vs.size(); ++a) {
        const Vertex& va = *vs[a];
        if (va.fixed()) {
            continue;
        }
        const Eigen::Map<const Eigen::MatrixXd> ja(edge.jacobianData(a), d, va.dimension());
        const Block ja_t_w = ja.transpose() * w;
        addDiagonal(va, ja_t_w * ja, -(ja_t_w * e));
        for (std::size_t c = a + 1; c < vs.size(); ++c) {
            const Vertex& vc = *vs[c];
            if (vc.fixed()) {
                continue;
            }
            const Eigen::Map<const Eigen::MatrixXd> jc(edge.jacobianData(c), d, vc.dimension());
            addCoupling(va, vc, ja_t_w * jc);
        }
    }
}

// Needs the indices of buildStructure and errors that are already computed, since chi2 is read
// here but computeError is not called for the current estimates.
void BlockSolver::buildSystem(const std::vector<Edge*>& active_edges) {
    // The blocks keep their sizes and are only zeroed, so the system can be rebuilt after the
    // estimates change without a new structure.
    for (auto& p : poses_) {
        p.h_pp.setZero();
        p.b_p.setZero();
    }
    for (auto& l : landmarks_) {
        l.h_ll.setZero();
        l.b_l.setZero();
        l.links.clear();
    }
    h_pp_off_.clear();

    // Edges with analytic Jacobians leave their vertices and errors untouched while linearising:
    // large graphs linearise those on the worker threads, and there the edges on one pose also
    // form their terms. The sums are then formed in edge order.
    enum : unsigned char { skip, linearized, pose_terms_formed, serial };
    const std::size_t num_edges = active_edges.size();
    edge_state_.resize(num_edges);
    weights_.resize(num_edges);
    // The per-edge pose terms take memory for every edge, so they are allocated only if some edge
    // can use them.
    const bool has_pose_unaries = std::any_of(active_edges.begin(), active_edges.end(), [](const Edge* edge) {
        return edge->vertices().size() == 1 && edge->vertices()[0]->dimension() == 6;
    });
    pose_terms_.resize(has_pose_unaries ? num_edges : 0);
    for_each_chunk(num_edges, [&](std::size_t begin, std::size_t end) {
        // Each index is handled by one chunk, which writes only that index's entries of the state,
        // weight and term arrays, so no lock is needed.
        for (std::size_t i = begin; i < end; ++i) {
            Edge* edge = active_edges[i];
            const auto& vs = edge->vertices();
            // An edge between fixed vertices adds nothing to the system. Its weight stays unset,
            // which is harmless because the loop below skips it.
            if (std::all_of(vs.begin(), vs.end(), [](const Vertex* v) { return v->fixed(); })) {
                edge_state_[i] = skip;
                continue;
            }
            weights_[i] = edge->robustKernel() ? edge->robustKernel()->robustify(edge->chi2())(1) : 1.0;
            // A numeric Jacobian moves vertices that other edges may share, so these edges wait
            // for the serial loop.
            if (!edge->analyticJacobian()) {
                edge_state_[i] = serial;
                continue;
            }
            edge->linearizeOplus();
            edge_state_[i] = linearized;
            const int d = edge->dimension();
            // The vertex is free here, because a unary edge on a fixed one was skipped above.
            if (has_pose_unaries && vs.size() == 1 && vs[0]->dimension() == 6 && (d == 2 || d == 3)) {
                pose_terms& terms = pose_terms_[i];
                if (d == 2) {
                    unaryTerms<2, 6>(*edge, weights_[i], terms.h, terms.b);
                } else {
                    unaryTerms<3, 6>(*edge, weights_[i], terms.h, terms.b);
                }
                edge_state_[i] = pose_terms_formed;
            }
        }
    });
    // Floating-point sums depend on their order. Adding on one thread in edge order keeps the
    // result independent of how the edges were split into chunks.
    for (std::size_t i = 0; i < num_edges; ++i) {
        if (edge_state_[i] == skip) {
            continue;
        }
        Edge& edge = *active_edges[i];
        if (edge_state_[i] == pose_terms_formed) {
            addDiagonal<6>(*edge.vertices()[0], pose_terms_[i].h, pose_terms_[i].b);
            continue;
        }
        if (edge_state_[i] == serial) {
            edge.linearizeOplus();
        }
        if (!addFixedSize(edge, weights_[i])) {
            addAnySize(edge, weights_[i]);
        }
    }
}

// Reads the undamped blocks as buildSystem left them. The result is 0 when there are no free
// vertices, and never below 0.
double BlockSolver::maxDiagonal() const {
    double m = 0.0;
    for (const auto& p : poses_) {
        m = std::max(m, p.h_pp.diagonal().maxCoeff());
    }
    for (const auto& l : landmarks_) {
        m = std::max(m, l.h_ll.diagonal().maxCoeff());
    }
    return m;
}

// False means that no usable step was found. If a factorisation fails, step_ stays zero, because
// the pose part is written only after its checks pass.
bool BlockSolver::solve(double lambda) {
    step_.setZero(total_dim_);
    rhs_.setZero(total_dim_);
    for (const auto& p : poses_) {
        rhs_.segment(p.offset, p.b_p.size()) = p.b_p;
    }
    for (const auto& l : landmarks_) {
        rhs_.segment(l.offset, l.b_l.size()) = l.b_l;
    }

    // Damped inverse of every landmark block.
    std::vector<Block> h_ll_inv(landmarks_.size());
    for (std::size_t k = 0; k < landmarks_.size(); ++k) {
        const auto& l = landmarks_[k];
        Block damped = l.h_ll;
        // Damping adds lambda to the diagonal, so a landmark with too few observations to fix its
        // position can still be inverted when lambda is positive.
        damped.diagonal().array() += lambda;
        const Eigen::LDLT<Block> ldlt(damped);
        if (ldlt.info() != Eigen::Success || !ldlt.isPositive()) {
            return false;
        }
        h_ll_inv[k] = ldlt.solve(Block::Identity(damped.rows(), damped.cols()));
        // A block that is nearly singular can pass the sign test and still give infinite or NaN
        // entries.
        if (!h_ll_inv[k].allFinite()) {
            return false;
        }
    }

    if (pose_dim_ > 0) {
        // Reduced system S dx_p = r over the poses.
        std::vector<Block> s_diag(poses_.size());
        // A copy, because the elimination below changes it while h_pp_off_ must stay as built for
        // another lambda.
        std::unordered_map<std::uint64_t, Block> s_off = h_pp_off_;
        Eigen::VectorXd r(pose_dim_);
        for (std::size_t i = 0; i < poses_.size(); ++i) {
            s_diag[i] = poses_[i].h_pp;
            s_diag[i].diagonal().array() += lambda;
            r.segment(poses_[i].offset, poses_[i].b_p.size()) = poses_[i].b_p;
        }
        for (std::size_t k = 0; k < landmarks_.size(); ++k) {
            const auto& l = landmarks_[k];
            // Eliminating a landmark subtracts W H_ll^-1 b_l from the right-hand side and W
            // H_ll^-1 W^T from the pose blocks, W being the link blocks.
            const BlockVector y = h_ll_inv[k] * l.b_l;
            for (std::size_t a = 0; a < l.links.size(); ++a) {
                const auto& la = l.links[a];
                const Block w_inv = la.h * h_ll_inv[k];
                r.segment(poses_[la.pose].offset, la.h.rows()) -= la.h * y;
                // A landmark linked to poses 0, 1 and 2 gives nine pairs: three update diagonal
                // blocks, (0,1), (0,2) and (1,2) update the stored half, and the other three are
                // skipped as their transposes.
                for (std::size_t c = 0; c < l.links.size(); ++c) {
                    const auto& lc = l.links[c];
                    if (la.pose == lc.pose) {
                        s_diag[la.pose] -= w_inv * lc.h.transpose();
                    } else if (la.pose < lc.pose) {
                        const Block contribution = -(w_inv * lc.h.transpose());
                        auto it = s_off.find(pair_key(la.pose, lc.pose));
                        // Two poses without a common edge become coupled through a shared
                        // landmark, so the block may not exist yet.
                        if (it == s_off.end()) {
                            s_off.emplace(pair_key(la.pose, lc.pose), contribution);
                        } else {
                            it->second += contribution;
                        }
                    }
                }
            }
        }

        std::vector<Eigen::Triplet<double>> triplets;
        // An upper bound, as no block is larger than max_block in either direction.
        triplets.reserve(poses_.size() * max_block * max_block + s_off.size() * max_block * max_block);
        for (std::size_t i = 0; i < poses_.size(); ++i) {
            const int o = poses_[i].offset;
            for (int c = 0; c < s_diag[i].cols(); ++c) {
                // Starting at the diagonal gives the lower triangle only, which is the half the
                // factorisation reads.
                for (int rr = c; rr < s_diag[i].rows(); ++rr) {
                    triplets.emplace_back(o + rr, o + c, s_diag[i](rr, c));
                }
            }
        }
        // Lower triangle: block (j, i) with j > i is the transpose of the stored (i, j).
        for (const auto& entry : s_off) {
            // The key holds the smaller pose index in its upper 32 bits and the larger in the
            // lower 32.
            const int i = static_cast<int>(entry.first >> 32);
            const int j = static_cast<int>(entry.first & 0xffffffffu);
            const int oi = poses_[i].offset;
            const int oj = poses_[j].offset;
            for (int rr = 0; rr < entry.second.rows(); ++rr) {
                for (int c = 0; c < entry.second.cols(); ++c) {
                    // Row and column are swapped to transpose the block. As pose j starts after
                    // pose i, each entry lands below the diagonal.
                    triplets.emplace_back(oj + c, oi + rr, entry.second(rr, c));
                }
            }
        }
        Eigen::SparseMatrix<double> s(pose_dim_, pose_dim_);
        s.setFromTriplets(triplets.begin(), triplets.end());
        Eigen::SimplicialLDLT<Eigen::SparseMatrix<double>, Eigen::Lower> ldlt;
        ldlt.compute(s);
        if (ldlt.info() != Eigen::Success) {
            return false;
        }
        const Eigen::VectorXd dx_p = ldlt.solve(r);
        // The factorisation can succeed and the solution still overflow, so the values are checked
        // before they reach step_.
        if (ldlt.info() != Eigen::Success || !dx_p.allFinite()) {
            return false;
        }
        step_.head(pose_dim_) = dx_p;
    }

    // Back-substitution: dx_l = H_ll^-1 (b_l - sum W^T dx_p).
    for (std::size_t k = 0; k < landmarks_.size(); ++k) {
        // With the pose step known, each landmark is solved on its own. Without free poses there
        // are no links, and this is the whole solution.
        const auto& l = landmarks_[k];
        BlockVector rhs = l.b_l;
        for (const auto& link : l.links) {
            rhs -= link.h.transpose() * step_.segment(poses_[link.pose].offset, link.h.rows());
        }
        step_.segment(l.offset, rhs.size()) = h_ll_inv[k] * rhs;
    }
    return step_.allFinite();
}

// Moves only free vertices, since fixed ones are in neither list. It saves nothing, so a caller
// that may reject the step must push the estimates beforehand. The offsets match step_ only while
// the structure it was solved for stands.
void BlockSolver::applyStep() const {
    for (const auto& p : poses_) {
        p.vertex->oplus(step_.data() + p.offset);
    }
    for (const auto& l : landmarks_) {
        l.vertex->oplus(step_.data() + l.offset);
    }
}

} // namespace graphopt
