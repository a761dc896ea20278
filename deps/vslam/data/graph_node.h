#pragma once

#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "vslam/data/id_order.h"
#include "vslam/data/keyframe_order.h"

namespace vslam {
namespace data {

class keyframe;

// A keyframe's place in the covisibility graph, the spanning tree and the loop edges.
//
// Every operation holds this node's lock alone: another node is asked or changed only once this
// node's lock is released, so no two nodes' locks are ever held together (a child asks its
// parent for the root while the parent hands its children on to others).
class graph_node {
public:
    explicit graph_node(const std::shared_ptr<keyframe>& keyfrm);

    void add_connection(const std::shared_ptr<keyframe>& keyfrm, unsigned int weight);
    void erase_connection(const std::shared_ptr<keyframe>& keyfrm);
    void erase_all_connections();
    // Recounts the landmarks the owner shares with every other keyframe and rebuilds its edges.
    void update_connections(unsigned int min_num_shared_lms);
    void update_covisibility_orders();

    keyframe_set get_connected_keyframes();
    std::vector<std::shared_ptr<keyframe>> get_covisibilities() const;
    std::vector<std::shared_ptr<keyframe>> get_top_n_covisibilities(unsigned int num_covisibilities) const;
    std::vector<std::shared_ptr<keyframe>> get_covisibilities_over_weight(unsigned int weight) const;
    unsigned int get_weight(const std::shared_ptr<keyframe>& keyfrm);

    void set_spanning_parent(const std::shared_ptr<keyframe>& keyfrm);
    void change_spanning_parent(const std::shared_ptr<keyframe>& keyfrm);
    std::shared_ptr<keyframe> get_spanning_parent() const;
    void add_spanning_child(const std::shared_ptr<keyframe>& keyfrm);
    keyframe_set get_spanning_children() const;
    bool has_spanning_child(const std::shared_ptr<keyframe>& keyfrm) const;
    void set_spanning_root(const std::shared_ptr<keyframe>& keyfrm);
    std::shared_ptr<keyframe> get_spanning_root();
    bool is_spanning_root() const;
    std::vector<std::shared_ptr<keyframe>> get_spanning_tree_keyframes();
    // Reattaches the owner's children before the owner is erased.
    void recover_spanning_connections();

    void add_loop_edge(const std::shared_ptr<keyframe>& keyfrm);
    keyframe_set get_loop_edges() const;
    bool has_loop_edge() const;

private:
    void remove_expired_connections();
    void update_covisibility_orders_impl();
    // Drops a child of this node; asked by a child that is being erased.
    void erase_spanning_child(const std::shared_ptr<keyframe>& keyfrm);
    // Whether this node's cached root is its owner; unlocked.
    bool is_spanning_root_impl() const;

    std::weak_ptr<keyframe> owner_;
    keyframe_weight_map covisibility_weights_;
    std::vector<std::weak_ptr<keyframe>> sorted_covisibilities_;
    std::vector<unsigned int> sorted_weights_;
    std::weak_ptr<keyframe> span_parent_;
    keyframe_weak_set span_children_;
    std::weak_ptr<keyframe> span_root_;
    keyframe_weak_set loop_edges_;
    mutable std::mutex graph_mutex_;
};

} // namespace data
} // namespace vslam
