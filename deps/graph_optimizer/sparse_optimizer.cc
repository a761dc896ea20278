/*
 * Optimises one level of a graph of vertices and edges. Vertices must be added before the edges
 * that use them, and initializeOptimization() must come before optimize(), which works on the
 * active lists it fills. Each iteration passes this object to the algorithm's solve() and then
 * runs the post-iteration actions, whose stop request is read before the next iteration. push(),
 * pop() and discardTop() handle saved estimates of the free active vertices, while errors_current_
 * records whether the stored errors still belong to the present estimates.
 */
#include "graph_optimizer/sparse_optimizer.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "graph_optimizer/optimization_algorithm_levenberg.h"
#include "graph_optimizer/parallel_chunks.h"

namespace graphopt {

SparseOptimizer::SparseOptimizer() = default;

// Edges go first: they hold plain pointers to the vertices.
SparseOptimizer::~SparseOptimizer() {
    edges_.clear();
    vertices_.clear();
}

void SparseOptimizer::setAlgorithm(std::unique_ptr<OptimizationAlgorithmLevenberg> algorithm) {
    algorithm_ = std::move(algorithm);
}

bool SparseOptimizer::addVertex(Vertex* vertex) {
    // Ownership is taken before the checks, so each early return deletes the vertex.
    std::unique_ptr<Vertex> owned(vertex);
    if (!owned || vertex_by_id_.count(owned->id()) != 0) {
        return false;
    }
    vertex_by_id_.emplace(owned->id(), owned.get());
    vertices_.push_back(std::move(owned));
    return true;
}

bool SparseOptimizer::addEdge(Edge* edge) {
    std::unique_ptr<Edge> owned(edge);
    if (!owned) {
        return false;
    }
    for (Vertex* v : owned->vertices()) {
        if (v == nullptr) {
            return false;
        }
        const auto it = vertex_by_id_.find(v->id());
        // The pointers are compared too: a different vertex object that carries a known id is
        // refused.
        if (it == vertex_by_id_.end() || it->second != v) {
            return false;
        }
    }
    edges_.push_back(std::move(owned));
    return true;
}

bool SparseOptimizer::removeVertex(Vertex* vertex) {
    // Null is looked up as id -1; should a vertex have that id, the pointer comparison below still
    // refuses the call.
    const auto it = vertex_by_id_.find(vertex ? vertex->id() : -1);
    if (it == vertex_by_id_.end() || it->second != vertex) {
        return false;
    }
    for (const auto& edge : edges_) {
        for (const Vertex* v : edge->vertices()) {
            if (v == vertex) {
                return false;
            }
        }
    }
    vertex_by_id_.erase(it);
    // The raw pointers must go before the object is deleted below, or the active list would
    // dangle.
    active_vertices_.erase(std::remove(active_vertices_.begin(), active_vertices_.end(), vertex),
                           active_vertices_.end());
    vertices_.erase(std::find_if(vertices_.begin(), vertices_.end(),
                                 [vertex](const std::unique_ptr<Vertex>& v) { return v.get() == vertex; }));
    return true;
}

Vertex* SparseOptimizer::vertex(int id) const {
    const auto it = vertex_by_id_.find(id);
    return it == vertex_by_id_.end() ? nullptr : it->second;
}

bool SparseOptimizer::initializeOptimization(int level) {
    active_edges_.clear();
    active_vertices_.clear();
    std::unordered_set<Vertex*> seen;
    // Edges in a row often share a vertex (all of them do in a pose optimisation).
    const Vertex* last_seen = nullptr;
    for (const auto& edge : edges_) {
        if (edge->level() != level) {
            continue;
        }
        active_edges_.push_back(edge.get());
        for (Vertex* v : edge->vertices()) {
            // The set decides whether a vertex is new; last_seen only saves a lookup when the same
            // vertex comes twice in a row.
            if (v != last_seen && seen.insert(v).second) {
                active_vertices_.push_back(v);
            }
            last_seen = v;
        }
    }
    // Ids are unique, so the order of the active vertices does not depend on the order of the
    // edges.
    std::sort(active_vertices_.begin(), active_vertices_.end(),
              [](const Vertex* a, const Vertex* b) { return a->id() < b->id(); });
    return true;
}

int SparseOptimizer::optimize(int iterations) {
    if (!algorithm_) {
        return -1;
    }
    // Only the own flag is reset; a caller's flag that is still true ends the run with 0
    // iterations.
    own_stop_flag_ = false;
    optimizing_ = true;
    // Estimates may have been set from outside since the last run, so the first computation must
    // not be skipped.
    errors_current_ = false;
    int done = 0;
    bool failed = false;
    for (int i = 0; i < iterations && !terminate(); ++i) {
        const auto result = algorithm_->solve(i, *this);
        // A failed iteration runs no actions, and the result is -1 even after, say, three good
        // ones. Terminate still counts its iteration and runs the actions.
        if (result == OptimizationAlgorithmLevenberg::Result::Fail) {
            failed = true;
            break;
        }
        ++done;
        HyperGraphAction::Parameters parameters;
        parameters.iteration = i;
        for (HyperGraphAction* action : post_iteration_actions_) {
            (*action)(*this, parameters);
        }
        if (result == OptimizationAlgorithmLevenberg::Result::Terminate) {
            break;
        }
    }
    // Rejected trial steps leave their errors behind; report those of the estimates kept.
    computeActiveErrors();
    optimizing_ = false;
    errors_current_ = false;
    return failed ? -1 : done;
}

void SparseOptimizer::computeActiveErrors() {
    if (errors_current_) {
        return;
    }
    // An edge's error depends on its own data and its vertices' estimates only: large graphs
    // compute theirs on the worker threads. The robust cost is summed in edge order.
    const std::size_t num_edges = active_edges_.size();
    robust_chi2_.resize(num_edges);
    // Each index writes only its own edge and its own slot of robust_chi2_, so the chunks need no
    // lock.
    for_each_chunk(num_edges, [this](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            Edge* edge = active_edges_[i];
            edge->computeError();
            const double e2 = edge->chi2();
            robust_chi2_[i] = edge->robustKernel() ? edge->robustKernel()->robustify(e2)(0) : e2;
        }
    });
    // Floating-point sums depend on the order of the terms; adding them here keeps the total
    // independent of how the chunks were split.
    robust_chi2_sum_ = 0.0;
    for (const double chi : robust_chi2_) {
        robust_chi2_sum_ += chi;
    }
    // Outside optimize() nothing is cached, since callers may change estimates without notice.
    errors_current_ = optimizing_;
}

double SparseOptimizer::activeChi2() const {
    double chi = 0.0;
    for (const Edge* edge : active_edges_) {
        chi += edge->chi2();
    }
    return chi;
}

double SparseOptimizer::activeRobustChi2() const {
    if (errors_current_) {
        return robust_chi2_sum_;
    }
    double chi = 0.0;
    for (const Edge* edge : active_edges_) {
        // Uses the error stored in the edge, so computeActiveErrors() must have run for the
        // present estimates.
        const double e2 = edge->chi2();
        chi += edge->robustKernel() ? edge->robustKernel()->robustify(e2)(0) : e2;
    }
    return chi;
}

void SparseOptimizer::setStopRequest(bool stop) {
    if (force_stop_flag_) {
        *force_stop_flag_ = stop;
    } else {
        own_stop_flag_ = stop;
    }
}

bool SparseOptimizer::terminate() const {
    return own_stop_flag_ || (force_stop_flag_ && *force_stop_flag_);
}

void SparseOptimizer::push() {
    for (Vertex* v : active_vertices_) {
        // pop() and discardTop() skip fixed vertices as well, so a vertex's fixed state must not
        // change between a push and its counterpart.
        if (!v->fixed()) {
            v->push();
        }
    }
}

bool SparseOptimizer::unchangedSincePush() const {
    return std::all_of(active_vertices_.begin(), active_vertices_.end(),
                       [](const Vertex* v) { return v->fixed() || v->unchangedSincePush(); });
}

void SparseOptimizer::stepApplied() {
    errors_current_ = errors_current_ && unchangedSincePush();
}

void SparseOptimizer::pop() {
    // Must be asked before the loop, which gives up the saved estimates that the comparison needs.
    errors_current_ = errors_current_ && unchangedSincePush();
    for (Vertex* v : active_vertices_) {
        if (!v->fixed()) {
            v->pop();
        }
    }
}

void SparseOptimizer::discardTop() {
    for (Vertex* v : active_vertices_) {
        if (!v->fixed()) {
            v->discardTop();
        }
    }
}

} // namespace graphopt
