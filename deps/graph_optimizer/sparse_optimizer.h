#pragma once

#include <memory>
#include <unordered_map>
#include <vector>

#include "graph_optimizer/graph_element.h"

namespace graphopt {

class SparseOptimizer;
class OptimizationAlgorithmLevenberg;

// Called after every iteration with its number.
class HyperGraphAction {
public:
    struct Parameters {
        int iteration = 0;
    };
    virtual ~HyperGraphAction() = default;
    virtual HyperGraphAction* operator()(SparseOptimizer& optimizer, const Parameters& parameters) = 0;
};

// Owns its vertices, edges and algorithm; optimises the edges of one level at a time.
class SparseOptimizer {
public:
    SparseOptimizer();
    ~SparseOptimizer();
    SparseOptimizer(const SparseOptimizer&) = delete;
    SparseOptimizer& operator=(const SparseOptimizer&) = delete;

    void setAlgorithm(std::unique_ptr<OptimizationAlgorithmLevenberg> algorithm);
    OptimizationAlgorithmLevenberg* algorithm() const { return algorithm_.get(); }

    // Takes ownership. False (and the vertex is deleted) when the id is already taken.
    bool addVertex(Vertex* vertex);
    // Takes ownership. False (and the edge is deleted) when a vertex slot is empty or not in the graph.
    bool addEdge(Edge* edge);
    // Deletes a vertex that no edge uses; false (and nothing changes) otherwise.
    bool removeVertex(Vertex* vertex);
    Vertex* vertex(int id) const;
    const std::vector<std::unique_ptr<Edge>>& edges() const { return edges_; }

    // Selects the edges of the level and the vertices they touch.
    bool initializeOptimization(int level = 0);
    // Runs up to the given number of iterations. Returns the iterations done, or -1 when the
    // linear system could not be factorised (the estimates keep their last accepted values).
    int optimize(int iterations);

    // Within optimize() the errors and the robust cost are computed once per change of the
    // estimates; later calls (the post-iteration actions') reuse them.
    void computeActiveErrors();
    // Tells the optimiser that a solver step was applied to the pushed estimates; the errors stay
    // current when the step left every estimate as it was.
    void stepApplied();
    double activeChi2() const;
    double activeRobustChi2() const;

    const std::vector<Edge*>& activeEdges() const { return active_edges_; }
    const std::vector<Vertex*>& activeVertices() const { return active_vertices_; }

    // A flag owned by the caller; when it becomes true the optimisation stops at the next iteration.
    void setForceStopFlag(bool* flag) { force_stop_flag_ = flag; }
    bool* forceStopFlag() const { return force_stop_flag_; }
    // Stop request of the post-iteration actions: the caller's flag when set, an own flag otherwise.
    void setStopRequest(bool stop);
    bool terminate() const;

    // Not owned.
    void addPostIterationAction(HyperGraphAction* action) { post_iteration_actions_.push_back(action); }

    void push();
    // The estimates go back to the pushed ones; errors computed since stay current only when the
    // estimates had not moved.
    void pop();
    void discardTop();

private:
    bool unchangedSincePush() const;

    std::unique_ptr<OptimizationAlgorithmLevenberg> algorithm_;
    std::vector<std::unique_ptr<Vertex>> vertices_;
    std::unordered_map<int, Vertex*> vertex_by_id_;
    std::vector<std::unique_ptr<Edge>> edges_;
    std::vector<Edge*> active_edges_;
    std::vector<Vertex*> active_vertices_;
    std::vector<HyperGraphAction*> post_iteration_actions_;
    bool* force_stop_flag_ = nullptr;
    bool own_stop_flag_ = false;
    bool optimizing_ = false;
    bool errors_current_ = false;
    std::vector<double> robust_chi2_;
    double robust_chi2_sum_ = 0.0;
};

} // namespace graphopt
