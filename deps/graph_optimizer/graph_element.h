#pragma once

#include <array>
#include <cstddef>
#include <iosfwd>
#include <memory>
#include <stdexcept>

#include <Eigen/Core>

#include "graph_optimizer/robust_kernel.h"

namespace graphopt {

// A variable of the graph. Derived classes hold the estimate and define how an increment applies.
class Vertex {
public:
    virtual ~Vertex() = default;

    int id() const { return id_; }
    void setId(int id) { id_ = id; }
    bool fixed() const { return fixed_; }
    void setFixed(bool fixed) { fixed_ = fixed; }
    // Marginalised vertices are eliminated by the Schur complement before the reduced system is solved.
    bool marginalized() const { return marginalized_; }
    void setMarginalized(bool marginalized) { marginalized_ = marginalized; }

    // Where the block solver keeps the vertex's blocks: set for the free vertices by
    // BlockSolver::buildStructure, among the poses or, for a marginalised vertex, the landmarks.
    int solverIndex() const { return solver_index_; }
    void setSolverIndex(int index) { solver_index_ = index; }

    virtual int dimension() const = 0;
    // Applies an increment of dimension() values.
    void oplus(const double* update) { oplusImpl(update); }
    void setToOrigin() { setToOriginImpl(); }
    virtual void push() = 0;
    virtual void pop() = 0;
    virtual void discardTop() = 0;
    // True when the estimate holds the same bits as the one last pushed, so that every error
    // computed from it is unchanged too; false when that is not known.
    virtual bool unchangedSincePush() const { return false; }

    virtual bool read(std::istream& is) = 0;
    virtual bool write(std::ostream& os) const = 0;

protected:
    virtual void oplusImpl(const double* update) = 0;
    virtual void setToOriginImpl() = 0;

private:
    int id_ = -1;
    int solver_index_ = -1;
    bool fixed_ = false;
    bool marginalized_ = false;
};

// The one or two vertices of an edge, held in the edge itself: graphs of thousands of edges are
// built and torn down for every tracked frame.
class EdgeVertices {
public:
    static constexpr std::size_t max_size = 2;

    explicit EdgeVertices(std::size_t size) : size_(size) {
        if (size > max_size) {
            throw std::invalid_argument("an edge ties at most two vertices");
        }
    }

    std::size_t size() const { return size_; }
    Vertex* operator[](std::size_t i) const { return vertices_[i]; }
    Vertex*& at(std::size_t i) {
        check(i);
        return vertices_[i];
    }
    Vertex* at(std::size_t i) const {
        check(i);
        return vertices_[i];
    }
    Vertex* const* begin() const { return vertices_.data(); }
    Vertex* const* end() const { return vertices_.data() + size_; }

private:
    void check(std::size_t i) const {
        if (i >= size_) {
            throw std::out_of_range("edge vertex index out of range");
        }
    }

    std::array<Vertex*, max_size> vertices_{};
    std::size_t size_;
};

// A measurement tying one or two vertices. Derived classes compute the error and its Jacobians.
class Edge {
public:
    explicit Edge(std::size_t num_vertices) : vertices_(num_vertices) {}
    virtual ~Edge() = default;

    Vertex* vertex(std::size_t i) const { return vertices_.at(i); }
    const EdgeVertices& vertices() const { return vertices_; }
    void setVertex(std::size_t i, Vertex* v) { vertices_.at(i) = v; }

    int level() const { return level_; }
    void setLevel(int level) { level_ = level; }

    // Takes ownership; a null pointer clears the kernel.
    void setRobustKernel(RobustKernel* kernel) { robust_kernel_.reset(kernel); }
    RobustKernel* robustKernel() const { return robust_kernel_.get(); }

    virtual int dimension() const = 0;
    virtual void computeError() = 0;
    virtual void linearizeOplus() = 0;
    // True when linearizeOplus reads the vertices without changing them (analytic Jacobians), so
    // that edges sharing a vertex can be linearised at once.
    virtual bool analyticJacobian() const { return false; }
    // Error times information times error, from the last computeError.
    virtual double chi2() const = 0;
    virtual const double* errorData() const = 0;
    virtual const double* informationData() const = 0;
    // Column-major dimension() x vertex(i)->dimension() derivative of the error.
    virtual const double* jacobianData(std::size_t i) const = 0;

    virtual bool read(std::istream& is) = 0;
    virtual bool write(std::ostream& os) const = 0;

private:
    EdgeVertices vertices_;
    int level_ = 0;
    std::unique_ptr<RobustKernel> robust_kernel_;
};

} // namespace graphopt
