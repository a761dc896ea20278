#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "map_fixture.h"
#include "vslam/data/graph_node.h"

namespace vslam {
namespace {

// root <- parent <- children, built by hand; no child has its root cached yet.
struct small_tree : test::map_fixture {
    std::shared_ptr<data::keyframe> root = keyframe(0, 1);
    std::shared_ptr<data::keyframe> parent = keyframe(1, 1);
    std::vector<std::shared_ptr<data::keyframe>> children;

    explicit small_tree(unsigned int num_children) {
        root->graph_->set_spanning_root(root);
        parent->graph_->set_spanning_parent(root);
        root->graph_->add_spanning_child(parent);
        for (unsigned int i = 0; i < num_children; ++i) {
            auto child = keyframe(2 + i, 1);
            child->graph_->set_spanning_parent(parent);
            parent->graph_->add_spanning_child(child);
            children.push_back(child);
        }
    }
};

// The global optimiser asks a child for its root (the child's node, then its parent's) while
// the mapping thread hands the parent's children on before erasing it (the parent's node, then
// each child's). Both orders of the same two locks used to be taken; ThreadSanitizer reports
// that as a lock-order inversion even on the rounds where the two happen not to meet.
TEST(GraphNodeThreads, RootQueriesRunBesideTreeRepair) {
    for (int round = 0; round < 20; ++round) {
        small_tree tree(3);
        std::promise<void> go;
        const std::shared_future<void> start = go.get_future().share();
        std::vector<std::future<std::shared_ptr<data::keyframe>>> roots;
        for (const auto& child : tree.children) {
            roots.push_back(std::async(std::launch::async, [start, child] {
                start.wait();
                return child->graph_->get_spanning_root();
            }));
        }
        auto tree_walk = std::async(std::launch::async, [start, &tree] {
            start.wait();
            return tree.children[0]->graph_->get_spanning_tree_keyframes();
        });
        auto repair = std::async(std::launch::async, [start, &tree] {
            start.wait();
            tree.parent->graph_->recover_spanning_connections();
        });
        go.set_value();
        repair.get();
        for (auto& r : roots) {
            EXPECT_EQ(r.get(), tree.root) << "round " << round;
        }
        // The walk ran before, during or after the children moved; it starts at the root.
        const auto walked = tree_walk.get();
        ASSERT_FALSE(walked.empty());
        EXPECT_EQ(walked.front(), tree.root);

        // The children share nothing with anyone: all of them go to the parent's parent.
        for (const auto& child : tree.children) {
            EXPECT_EQ(child->graph_->get_spanning_parent(), tree.root);
            EXPECT_TRUE(tree.root->graph_->has_spanning_child(child));
        }
        EXPECT_FALSE(tree.root->graph_->has_spanning_child(tree.parent));
        EXPECT_TRUE(tree.parent->graph_->get_spanning_children().empty());
    }
}

} // namespace
} // namespace vslam
