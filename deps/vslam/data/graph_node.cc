/*
 * Maintains one keyframe's links to others: covisibility weights that count shared landmarks, a
 * spanning tree, and loop edges. update_connections derives the weights from the owner's
 * landmarks, mirrors them to the neighbours and picks a tree parent if there is none. Two parallel
 * lists sorted by descending weight are rebuilt from the weight map for ordered queries. Each node
 * guards its own data with a non-recursive mutex, so the methods ending in _impl expect the caller
 * to hold it, and calls to other nodes are made without it.
 */
#include "vslam/data/graph_node.h"

#include <algorithm>
#include <queue>
#include <utility>
#include <vector>

#include "vslam/data/keyframe.h"
#include "vslam/data/landmark.h"

namespace vslam {
namespace data {

namespace {

using weighted_keyframe = std::pair<unsigned int, std::shared_ptr<keyframe>>;

// Descending weight; equal weights by descending keyframe id.
void sort_by_weight(std::vector<weighted_keyframe>& pairs) {
    // The id decides between equal weights, so the order does not depend on how the pairs were
    // gathered. Weight 12 with id 3, 12 with id 7 and 30 with id 1 sort as ids 1, 7, 3.
    std::sort(pairs.begin(), pairs.end(), [](const weighted_keyframe& a, const weighted_keyframe& b) {
        if (a.first != b.first) {
            return a.first > b.first;
        }
        return a.second->id_ > b.second->id_;
    });
}

// Turns weak links into strong ones and drops keyframes that no longer exist. The caller must hold
// the mutex of the node that owns the set.
keyframe_set lock_all(const keyframe_weak_set& set) {
    keyframe_set result;
    for (const auto& weak : set) {
        if (auto keyfrm = weak.lock()) {
            result.insert(std::move(keyfrm));
        }
    }
    return result;
}

} // namespace

// The owner is held weakly, so the node does not keep its own keyframe alive.
graph_node::graph_node(const std::shared_ptr<keyframe>& keyfrm) : owner_(keyfrm) {}

// Requires graph_mutex_ to be held. The sorted lists are left alone here; their readers lock each
// entry and skip the expired ones.
void graph_node::remove_expired_connections() {
    for (auto it = covisibility_weights_.begin(); it != covisibility_weights_.end();) {
        it = it->first.expired() ? covisibility_weights_.erase(it) : std::next(it);
    }
}

// Changes this node's side only, so the other keyframe needs its own call. An unchanged weight
// returns early and saves the sorting.
void graph_node::add_connection(const std::shared_ptr<keyframe>& keyfrm, unsigned int weight) {
    std::lock_guard<std::mutex> lock(graph_mutex_);
    remove_expired_connections();
    const auto it = covisibility_weights_.find(keyfrm);
    if (it == covisibility_weights_.end()) {
        covisibility_weights_.emplace(keyfrm, weight);
    } else if (it->second != weight) {
        it->second = weight;
    } else {
        return;
    }
    update_covisibility_orders_impl();
}

void graph_node::erase_connection(const std::shared_ptr<keyframe>& keyfrm) {
    std::lock_guard<std::mutex> lock(graph_mutex_);
    remove_expired_connections();
    if (covisibility_weights_.erase(keyfrm) != 0) {
        update_covisibility_orders_impl();
    }
}

// Removes the covisibility links in both directions, leaving tree links and loop edges as they
// are. The strong pointers gathered here keep the neighbours alive until they have been told.
void graph_node::erase_all_connections() {
    const auto owner = owner_.lock();
    std::vector<std::shared_ptr<keyframe>> others;
    {
        std::lock_guard<std::mutex> lock(graph_mutex_);
        for (const auto& entry : covisibility_weights_) {
            if (auto other = entry.first.lock()) {
                others.push_back(std::move(other));
            }
        }
        covisibility_weights_.clear();
        sorted_covisibilities_.clear();
        sorted_weights_.clear();
    }
    // The others are told once this node's lock is released: a node never
    // holds its own lock while it takes another's, so two nodes working on
    // each other cannot wait for one another.
    for (const auto& other : others) {
        other->graph_->erase_connection(owner);
    }
}

void graph_node::update_connections(unsigned int min_num_shared_lms) {
    const auto owner = owner_.lock();
    if (!owner) {
        return;
    }
    const auto landmarks = owner->get_landmarks();

    // Each landmark adds one to every other keyframe that observes it, so a weight is the number
    // of landmarks shared with the owner.
    keyframe_weight_map weights;
    for (const auto& lm : landmarks) {
        if (!lm || lm->will_be_erased()) {
            continue;
        }
        for (const auto& obs : lm->get_observations()) {
            const auto keyfrm = obs.first.lock();
            if (!keyfrm) {
                continue;
            }
            const auto* node = keyfrm->graph_.get();
            // A keyframe with neither a parent nor the root role is not in the tree yet. Skipping
            // it makes sure that a parent chosen below already belongs to the tree.
            if (!node->get_spanning_parent() && !node->is_spanning_root()) {
                continue;
            }
            if (keyfrm->id_ == owner->id_) {
                continue;
            }
            weights[keyfrm]++;
        }
    }
    // With nothing shared, the connections from an earlier call stay in place.
    if (weights.empty()) {
        return;
    }

    unsigned int max_weight = 0;
    std::shared_ptr<keyframe> nearest;
    std::vector<weighted_keyframe> pairs;
    pairs.reserve(weights.size());
    for (const auto& entry : weights) {
        const auto keyfrm = entry.first.lock();
        if (!keyfrm) {
            continue;
        }
        if (max_weight <= entry.second) {
            max_weight = entry.second;
            nearest = keyfrm;
        }
        // The bound is exclusive: with a minimum of 15, a weight of 15 is left out and 16 is
        // taken.
        if (min_num_shared_lms < entry.second) {
            pairs.emplace_back(entry.second, keyfrm);
        }
    }
    // If no neighbour passes the threshold, the strongest one is used anyway, so the node does not
    // end up unconnected.
    if (pairs.empty()) {
        pairs.emplace_back(max_weight, nearest);
    }
    for (const auto& pair : pairs) {
        pair.second->graph_->add_connection(owner, pair.first);
    }
    sort_by_weight(pairs);

    bool parent_found = false;
    {
        std::lock_guard<std::mutex> lock(graph_mutex_);
        // The map keeps all counted keyframes, while the lists take just the chosen pairs. Right
        // after this, get_weight can answer for a neighbour that get_covisibilities does not
        // return.
        covisibility_weights_ = weights;
        sorted_covisibilities_.clear();
        sorted_weights_.clear();
        for (const auto& pair : pairs) {
            sorted_covisibilities_.push_back(pair.second);
            sorted_weights_.push_back(pair.first);
        }
        // The parent is picked once: later calls change the weights but leave an existing parent
        // alone, and the root stays without one.
        if (!span_parent_.lock() && !is_spanning_root_impl()) {
            span_parent_ = nearest;
            parent_found = true;
        }
    }
    if (parent_found) {
        // The parent's root and children are asked with this node's lock
        // released (see erase_all_connections).
        const auto root = nearest->graph_->get_spanning_root();
        {
            std::lock_guard<std::mutex> lock(graph_mutex_);
            span_root_ = root;
        }
        nearest->graph_->add_spanning_child(owner);
    }
}

void graph_node::update_covisibility_orders() {
    std::lock_guard<std::mutex> lock(graph_mutex_);
    update_covisibility_orders_impl();
}

// Requires graph_mutex_ to be held. Both lists are filled from the same pairs, so equal positions
// belong together, and the descending order is what the binary search in
// get_covisibilities_over_weight relies on.
void graph_node::update_covisibility_orders_impl() {
    remove_expired_connections();
    std::vector<weighted_keyframe> pairs;
    pairs.reserve(covisibility_weights_.size());
    for (const auto& entry : covisibility_weights_) {
        if (auto keyfrm = entry.first.lock()) {
            pairs.emplace_back(entry.second, std::move(keyfrm));
        }
    }
    sort_by_weight(pairs);
    sorted_covisibilities_.clear();
    sorted_weights_.clear();
    for (const auto& pair : pairs) {
        sorted_covisibilities_.push_back(pair.second);
        sorted_weights_.push_back(pair.first);
    }
}

keyframe_set graph_node::get_connected_keyframes() {
    std::lock_guard<std::mutex> lock(graph_mutex_);
    remove_expired_connections();
    keyframe_set keyfrms;
    for (const auto& entry : covisibility_weights_) {
        if (auto keyfrm = entry.first.lock()) {
            keyfrms.insert(std::move(keyfrm));
        }
    }
    return keyfrms;
}

std::vector<std::shared_ptr<keyframe>> graph_node::get_covisibilities() const {
    // The cast of -1 gives the largest unsigned value, which means no limit.
    return get_top_n_covisibilities(static_cast<unsigned int>(-1));
}

std::vector<std::shared_ptr<keyframe>> graph_node::get_top_n_covisibilities(unsigned int num) const {
    std::lock_guard<std::mutex> lock(graph_mutex_);
    std::vector<std::shared_ptr<keyframe>> keyfrms;
    for (const auto& weak : sorted_covisibilities_) {
        // Counts the keyframes collected rather than the positions visited, so expired entries do
        // not use up the requested number.
        if (keyfrms.size() >= num) {
            break;
        }
        if (auto keyfrm = weak.lock()) {
            keyfrms.push_back(std::move(keyfrm));
        }
    }
    return keyfrms;
}

std::vector<std::shared_ptr<keyframe>> graph_node::get_covisibilities_over_weight(unsigned int weight) const {
    std::lock_guard<std::mutex> lock(graph_mutex_);
    std::vector<std::shared_ptr<keyframe>> keyfrms;
    // sorted_weights_ is descending: the first position below the weight ends the list.
    const auto end = std::upper_bound(sorted_weights_.begin(), sorted_weights_.end(), weight,
                                      [](unsigned int w, unsigned int element) { return element < w; });
    // The bound is inclusive: for weights 30, 20, 20, 10 and a bound of 20 the count is 3. Expired
    // keyframes can still make the result shorter.
    const auto count = static_cast<std::size_t>(std::distance(sorted_weights_.begin(), end));
    for (std::size_t i = 0; i < count; ++i) {
        if (auto keyfrm = sorted_covisibilities_[i].lock()) {
            keyfrms.push_back(std::move(keyfrm));
        }
    }
    return keyfrms;
}

unsigned int graph_node::get_weight(const std::shared_ptr<keyframe>& keyfrm) {
    std::lock_guard<std::mutex> lock(graph_mutex_);
    remove_expired_connections();
    const auto it = covisibility_weights_.find(keyfrm);
    return it == covisibility_weights_.end() ? 0 : it->second;
}

// Sets the upward link alone; the parent does not learn of its child here, unlike in
// change_spanning_parent.
void graph_node::set_spanning_parent(const std::shared_ptr<keyframe>& keyfrm) {
    std::lock_guard<std::mutex> lock(graph_mutex_);
    span_parent_ = keyfrm;
}

// Links both directions to the new parent. The former parent is not told, so the caller has to
// remove the child there, as recover_spanning_connections does.
void graph_node::change_spanning_parent(const std::shared_ptr<keyframe>& keyfrm) {
    {
        std::lock_guard<std::mutex> lock(graph_mutex_);
        span_parent_ = keyfrm;
    }
    keyfrm->graph_->add_spanning_child(owner_.lock());
}

std::shared_ptr<keyframe> graph_node::get_spanning_parent() const {
    std::lock_guard<std::mutex> lock(graph_mutex_);
    return span_parent_.lock();
}

void graph_node::add_spanning_child(const std::shared_ptr<keyframe>& keyfrm) {
    std::lock_guard<std::mutex> lock(graph_mutex_);
    span_children_.insert(keyfrm);
}

void graph_node::erase_spanning_child(const std::shared_ptr<keyframe>& keyfrm) {
    std::lock_guard<std::mutex> lock(graph_mutex_);
    span_children_.erase(keyfrm);
}

keyframe_set graph_node::get_spanning_children() const {
    std::lock_guard<std::mutex> lock(graph_mutex_);
    return lock_all(span_children_);
}

bool graph_node::has_spanning_child(const std::shared_ptr<keyframe>& keyfrm) const {
    std::lock_guard<std::mutex> lock(graph_mutex_);
    return span_children_.count(keyfrm) != 0;
}

void graph_node::set_spanning_root(const std::shared_ptr<keyframe>& keyfrm) {
    std::lock_guard<std::mutex> lock(graph_mutex_);
    span_root_ = keyfrm;
}

// Climbs the parents until one has a cached root or has no parent, in which case that keyframe is
// the root itself. For a chain C to B to A with nothing cached, all three store A. The parent
// links must not form a cycle, or the climb would not end.
std::shared_ptr<keyframe> graph_node::get_spanning_root() {
    std::shared_ptr<keyframe> parent;
    {
        std::lock_guard<std::mutex> lock(graph_mutex_);
        if (auto root = span_root_.lock()) {
            return root;
        }
        parent = span_parent_.lock();
    }
    // The parent is asked with this node's lock released (see erase_all_connections); each
    // ancestor caches its own answer on the way back.
    auto root = parent ? parent->graph_->get_spanning_root() : owner_.lock();
    std::lock_guard<std::mutex> lock(graph_mutex_);
    span_root_ = root;
    return root;
}

bool graph_node::is_spanning_root() const {
    std::lock_guard<std::mutex> lock(graph_mutex_);
    return is_spanning_root_impl();
}

// Requires graph_mutex_ to be held. A node whose root has not been set or looked up yet counts as
// not being the root, even if it has no parent.
bool graph_node::is_spanning_root_impl() const {
    const auto root = span_root_.lock();
    const auto owner = owner_.lock();
    return root && owner && root->id_ == owner->id_;
}

// Walks the tree breadth first from the root, so any node of a tree gives the whole tree, with
// parents ahead of their children.
std::vector<std::shared_ptr<keyframe>> graph_node::get_spanning_tree_keyframes() {
    const auto root = get_spanning_root();
    std::vector<std::shared_ptr<keyframe>> keyfrms;
    std::queue<std::shared_ptr<keyframe>> queue;
    queue.push(root);
    while (!queue.empty()) {
        auto keyfrm = queue.front();
        queue.pop();
        for (const auto& child : keyfrm->graph_->get_spanning_children()) {
            queue.push(child);
        }
        keyfrms.push_back(std::move(keyfrm));
    }
    return keyfrms;
}

// Hands this node's children to new parents before the owner leaves the tree. The owner's parent
// is the first candidate, and a child that has been moved becomes a candidate for the rest. With
// parent P, weights A-P 20, B-P 5 and A-B 30, A goes to P first, and then B goes to A.
void graph_node::recover_spanning_connections() {
    // The children and the parent are asked and changed with this node's lock released (see
    // erase_all_connections); the children are read afresh under it on every round.
    std::shared_ptr<keyframe> parent;
    {
        std::lock_guard<std::mutex> lock(graph_mutex_);
        parent = span_parent_.lock();
    }
    keyframe_set candidates;
    if (parent) {
        candidates.insert(parent);
    }
    while (true) {
        keyframe_weak_set children;
        {
            std::lock_guard<std::mutex> lock(graph_mutex_);
            children = span_children_;
        }
        if (children.empty()) {
            break;
        }
        unsigned int max_weight = 0;
        std::shared_ptr<keyframe> best_child;
        std::shared_ptr<keyframe> best_parent;
        for (const auto& weak_child : children) {
            const auto child = weak_child.lock();
            // Children that are gone or about to be erased are passed over here, so they cannot
            // become a candidate parent for others.
            if (!child || child->will_be_erased()) {
                continue;
            }
            const auto covisibilities = child->graph_->get_covisibilities();
            for (const auto& candidate : candidates) {
                const bool connected =
                    std::any_of(covisibilities.begin(), covisibilities.end(),
                                [&candidate](const std::shared_ptr<keyframe>& k) { return k->id_ == candidate->id_; });
                if (!connected) {
                    continue;
                }
                const unsigned int weight = child->graph_->get_weight(candidate);
                // Starting from 0, a pair with no weight cannot win, and on a tie the pair found
                // first is kept.
                if (max_weight < weight) {
                    max_weight = weight;
                    best_child = child;
                    best_parent = candidate;
                }
            }
        }
        // No remaining child is linked to a candidate, so further rounds would find nothing.
        // Otherwise each round takes one child out of the set, which bounds the loop.
        if (!best_child) {
            break;
        }
        best_child->graph_->change_spanning_parent(best_parent);
        {
            std::lock_guard<std::mutex> lock(graph_mutex_);
            span_children_.erase(best_child);
        }
        candidates.insert(best_child);
    }
    keyframe_weak_set rest;
    {
        std::lock_guard<std::mutex> lock(graph_mutex_);
        // The swap empties the set in one locked step, so the leftover children can be moved with
        // the lock released.
        rest.swap(span_children_);
    }
    if (!parent) {
        return;
    }
    // Whoever found no better parent goes to the owner's own.
    for (const auto& weak_child : rest) {
        if (const auto child = weak_child.lock()) {
            child->graph_->change_spanning_parent(parent);
        }
    }
    // Done last, once the children have been placed, to take the owner out of its parent's
    // children.
    parent->graph_->erase_spanning_child(owner_.lock());
}

// Records the edge on this side only, and marks the owner as not to be erased. The owner is called
// after the lock is released, so it is free to use this node.
void graph_node::add_loop_edge(const std::shared_ptr<keyframe>& keyfrm) {
    {
        std::lock_guard<std::mutex> lock(graph_mutex_);
        loop_edges_.insert(keyfrm);
    }
    if (const auto owner = owner_.lock()) {
        owner->set_not_to_be_erased();
    }
}

keyframe_set graph_node::get_loop_edges() const {
    std::lock_guard<std::mutex> lock(graph_mutex_);
    return lock_all(loop_edges_);
}

bool graph_node::has_loop_edge() const {
    std::lock_guard<std::mutex> lock(graph_mutex_);
    // Counts stored entries, so an edge to an expired keyframe still gives true although
    // get_loop_edges leaves it out.
    return !loop_edges_.empty();
}

} // namespace data
} // namespace vslam
