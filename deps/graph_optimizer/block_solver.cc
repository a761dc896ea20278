#include "graph_optimizer/block_solver.h"

#include <algorithm>

#include <Eigen/Cholesky>
#include <Eigen/SparseCholesky>
#include <Eigen/SparseCore>

namespace graphopt {

bool BlockSolver::buildStructure(const std::vector<Vertex*>& active_vertices) {
    poses_.clear();
    landmarks_.clear();
    pose_index_.clear();
    landmark_index_.clear();
    pose_dim_ = 0;
    for (Vertex* v : active_vertices) {
        if (v->fixed()) {
            continue;
        }
        const int d = v->dimension();
        if (d > max_block) {
            return false;
        }
        if (v->marginalized()) {
            landmark_index_.emplace(v, static_cast<int>(landmarks_.size()));
            landmarks_.push_back({v, 0, Block::Zero(d, d), BlockVector::Zero(d), {}});
        } else {
            pose_index_.emplace(v, static_cast<int>(poses_.size()));
            poses_.push_back({v, pose_dim_, Block::Zero(d, d), BlockVector::Zero(d)});
            pose_dim_ += d;
        }
    }
    total_dim_ = pose_dim_;
    for (auto& l : landmarks_) {
        l.offset = total_dim_;
        total_dim_ += l.vertex->dimension();
    }
    return true;
}

void BlockSolver::buildSystem(const std::vector<Edge*>& active_edges) {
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

    for (Edge* edge : active_edges) {
        const auto& vs = edge->vertices();
        bool any_free = false;
        for (const Vertex* v : vs) {
            any_free = any_free || !v->fixed();
        }
        if (!any_free) {
            continue;
        }
        edge->linearizeOplus();
        const int d = edge->dimension();
        const Eigen::Map<const Eigen::MatrixXd> e(edge->errorData(), d, 1);
        const Eigen::Map<const Eigen::MatrixXd> omega(edge->informationData(), d, d);
        double weight = 1.0;
        if (edge->robustKernel()) {
            weight = edge->robustKernel()->robustify(edge->chi2())(1);
        }
        const Block w = weight * omega;

        for (std::size_t a = 0; a < vs.size(); ++a) {
            const Vertex* va = vs[a];
            if (va->fixed()) {
                continue;
            }
            const Eigen::Map<const Eigen::MatrixXd> ja(edge->jacobianData(a), d, va->dimension());
            const Block ja_t_w = ja.transpose() * w;
            const auto pa = pose_index_.find(va);
            const bool a_is_pose = pa != pose_index_.end();
            const int ia = a_is_pose ? pa->second : landmark_index_.at(va);
            const BlockVector b = -(ja_t_w * e);
            if (a_is_pose) {
                poses_[ia].b_p += b;
            } else {
                landmarks_[ia].b_l += b;
            }
            for (std::size_t c = 0; c < vs.size(); ++c) {
                const Vertex* vc = vs[c];
                if (vc->fixed()) {
                    continue;
                }
                const Eigen::Map<const Eigen::MatrixXd> jc(edge->jacobianData(c), d, vc->dimension());
                const auto pc = pose_index_.find(vc);
                const bool c_is_pose = pc != pose_index_.end();
                const int ic = c_is_pose ? pc->second : landmark_index_.at(vc);
                if (a_is_pose && c_is_pose) {
                    if (ia == ic) {
                        poses_[ia].h_pp += ja_t_w * jc;
                    } else if (ia < ic) {
                        auto it = h_pp_off_.find(pair_key(ia, ic));
                        if (it == h_pp_off_.end()) {
                            h_pp_off_.emplace(pair_key(ia, ic), ja_t_w * jc);
                        } else {
                            it->second += ja_t_w * jc;
                        }
                    }
                } else if (!a_is_pose && !c_is_pose) {
                    if (ia == ic) {
                        landmarks_[ia].h_ll += ja_t_w * jc;
                    }
                    // Landmark-landmark coupling does not occur in the graphs built here; an edge
                    // between two marginalised vertices contributes only its diagonal blocks.
                } else if (a_is_pose && !c_is_pose) {
                    auto& links = landmarks_[ic].links;
                    auto it = std::find_if(links.begin(), links.end(),
                                           [ia](const pose_landmark_block& link) { return link.pose == ia; });
                    if (it == links.end()) {
                        links.push_back({ia, ja_t_w * jc});
                    } else {
                        it->h += ja_t_w * jc;
                    }
                }
            }
        }
    }
}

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
        damped.diagonal().array() += lambda;
        const Eigen::LDLT<Block> ldlt(damped);
        if (ldlt.info() != Eigen::Success || !ldlt.isPositive()) {
            return false;
        }
        h_ll_inv[k] = ldlt.solve(Block::Identity(damped.rows(), damped.cols()));
        if (!h_ll_inv[k].allFinite()) {
            return false;
        }
    }

    if (pose_dim_ > 0) {
        // Reduced system S dx_p = r over the poses.
        std::vector<Block> s_diag(poses_.size());
        std::unordered_map<std::uint64_t, Block> s_off = h_pp_off_;
        Eigen::VectorXd r(pose_dim_);
        for (std::size_t i = 0; i < poses_.size(); ++i) {
            s_diag[i] = poses_[i].h_pp;
            s_diag[i].diagonal().array() += lambda;
            r.segment(poses_[i].offset, poses_[i].b_p.size()) = poses_[i].b_p;
        }
        for (std::size_t k = 0; k < landmarks_.size(); ++k) {
            const auto& l = landmarks_[k];
            const BlockVector y = h_ll_inv[k] * l.b_l;
            for (std::size_t a = 0; a < l.links.size(); ++a) {
                const auto& la = l.links[a];
                const Block w_inv = la.h * h_ll_inv[k];
                r.segment(poses_[la.pose].offset, la.h.rows()) -= la.h * y;
                for (std::size_t c = 0; c < l.links.size(); ++c) {
                    const auto& lc = l.links[c];
                    if (la.pose == lc.pose) {
                        s_diag[la.pose] -= w_inv * lc.h.transpose();
                    } else if (la.pose < lc.pose) {
                        const Block contribution = -(w_inv * lc.h.transpose());
                        auto it = s_off.find(pair_key(la.pose, lc.pose));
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
        triplets.reserve(poses_.size() * max_block * max_block + s_off.size() * max_block * max_block);
        for (std::size_t i = 0; i < poses_.size(); ++i) {
            const int o = poses_[i].offset;
            for (int c = 0; c < s_diag[i].cols(); ++c) {
                for (int rr = c; rr < s_diag[i].rows(); ++rr) {
                    triplets.emplace_back(o + rr, o + c, s_diag[i](rr, c));
                }
            }
        }
        // Lower triangle: block (j, i) with j > i is the transpose of the stored (i, j).
        for (const auto& entry : s_off) {
            const int i = static_cast<int>(entry.first >> 32);
            const int j = static_cast<int>(entry.first & 0xffffffffu);
            const int oi = poses_[i].offset;
            const int oj = poses_[j].offset;
            for (int rr = 0; rr < entry.second.rows(); ++rr) {
                for (int c = 0; c < entry.second.cols(); ++c) {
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
        if (ldlt.info() != Eigen::Success || !dx_p.allFinite()) {
            return false;
        }
        step_.head(pose_dim_) = dx_p;
    }

    // Back-substitution: dx_l = H_ll^-1 (b_l - sum W^T dx_p).
    for (std::size_t k = 0; k < landmarks_.size(); ++k) {
        const auto& l = landmarks_[k];
        BlockVector rhs = l.b_l;
        for (const auto& link : l.links) {
            rhs -= link.h.transpose() * step_.segment(poses_[link.pose].offset, link.h.rows());
        }
        step_.segment(l.offset, rhs.size()) = h_ll_inv[k] * rhs;
    }
    return step_.allFinite();
}

void BlockSolver::applyStep() const {
    for (const auto& p : poses_) {
        p.vertex->oplus(step_.data() + p.offset);
    }
    for (const auto& l : landmarks_) {
        l.vertex->oplus(step_.data() + l.offset);
    }
}

} // namespace graphopt
