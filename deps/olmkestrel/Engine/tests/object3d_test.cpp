/*
 * Checks the transforms and the tree operations of scene nodes. World matrices are cached and
 * refreshed on demand, so many tests read one first, then change the node or its ancestors, and
 * read it again to catch a stale cache. The random scripts at the end do this at scale, comparing
 * the nodes with a matrix rebuilt from nothing.
 */
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <algorithm>
#include <cmath>
#include <random>

#include "Engine/Base/Object3D.h"
#include "Engine/Base/FovCamera.h"
#include "kestrel_death.h"

using namespace Kestrel;

namespace {

constexpr float kPi = 3.14159265358979f;

// The world matrix from scratch: the product of every ancestor's T*S*R.
glm::mat4 Reference(const Object3D* node) {
  // Rotation is applied to a point first, then scale, so scale acts along the parent's axes and
  // not the node's own.
  glm::mat4 local = glm::translate(glm::mat4(1.0f), node->GetPosition()) *
                    glm::scale(glm::mat4(1.0f), node->GetScale()) * glm::mat4_cast(node->GetQuaternion());
  return node->Parent() ? Reference(node->Parent()) * local : local;
}

void ExpectNear(const glm::mat4& a, const glm::mat4& b, float tol) {
  // The tolerance is absolute for elements up to 1 and relative above: 2e-3 allows an error of 0.2
  // on an element of 100.
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) EXPECT_NEAR(a[c][r], b[c][r], tol * std::max(1.0f, std::fabs(b[c][r]))) << "element [" << c << "][" << r << "]";
}

void ExpectSameRotation(const glm::quat& a, const glm::quat& b) {
  // q and -q describe the same rotation, so only the magnitude of the dot product counts.
  EXPECT_NEAR(std::fabs(glm::dot(a, b)), 1.0f, 1e-5f);
}

std::shared_ptr<Object3D> Node(const std::string& name) {
  return std::make_shared<Object3D>(name, glm::vec3(0, 1, 0));
}

}  // namespace

TEST(Object3D, NewNodeIsIdentityAndUpdatesOnce) {
  auto n = Node("n");
  ExpectNear(n->GetWorldMatrix(), glm::mat4(1.0f), 0);
  // The read above already brought the matrix up to date, so nothing is left to update.
  EXPECT_FALSE(n->UpdateWorldMatrix());
}

TEST(Object3D, ScaleActsAlongParentAxes) {
  auto n = Node("n");
  n->SetScale(2, 1, 1);
  // The y axis is turned to (-1, 0, 0) and then stretched to (-2, 0, 0). The x axis is turned to
  // (0, 1, 0), where the x scale no longer touches it.
  n->RotateZ(kPi / 2);
  const glm::mat4 m = n->GetWorldMatrix();
  const glm::vec3 x = m * glm::vec4(1, 0, 0, 0), y = m * glm::vec4(0, 1, 0, 0);
  EXPECT_NEAR(x.x, 0, 1e-6);
  EXPECT_NEAR(x.y, 1, 1e-6);
  EXPECT_NEAR(y.x, -2, 1e-6);
  EXPECT_NEAR(y.y, 0, 1e-6);
}

TEST(Object3D, MovingAParentReachesTheChild) {
  auto parent = Node("p"), child = Node("c");
  parent->AddChild(child);
  child->SetPosition({1, 0, 0});
  ExpectNear(child->GetWorldMatrix(), Reference(child.get()), 1e-6f);
  // The child's matrix is already cached here, so moving the parent has to invalidate it.
  parent->SetPosition({0, 5, 0});
  EXPECT_NEAR(child->GetWorldMatrix()[3][1], 5, 1e-6);
  EXPECT_FALSE(child->UpdateWorldMatrix());
}

TEST(Object3D, LookAt) {
  PerspectiveCamera cam(kPi / 2, 1, "cam", {0, 1, 0});
  // Cameras look along -z and plain nodes face +z. The same target leaves the camera unrotated but
  // turns the node half a turn about y.
  cam.LookAt({0, 0, -1});
  ExpectSameRotation(cam.GetQuaternion(), glm::quat(1, 0, 0, 0));

  auto node = Node("n");
  node->LookAt({0, 0, -1});
  ExpectSameRotation(node->GetQuaternion(), glm::angleAxis(kPi, glm::vec3(0, 1, 0)));

  node->LookAt(node->GetPosition());  // direction (0, 0, 1)
  ExpectSameRotation(node->GetQuaternion(), glm::quat(1, 0, 0, 0));

  node->LookAt({0, 10, 0});  // along the up axis: nudged
  const glm::quat q = node->GetQuaternion();
  EXPECT_FALSE(std::isnan(q.w) || std::isnan(q.x) || std::isnan(q.y) || std::isnan(q.z));
  EXPECT_NEAR(glm::length(q), 1, 1e-4);
  const glm::vec3 facing = q * glm::vec3(0, 0, 1);
  EXPECT_GT(facing.y, 0.999f);
}

TEST(Object3D, AxisNormalisation) {
  auto a = Node("a"), b = Node("b"), c = Node("c");
  a->RotateOnAxis({0, 0, 2}, 0.5f);
  b->RotateOnAxis({0, 0, 1}, 0.5f);
  ExpectSameRotation(a->GetQuaternion(), b->GetQuaternion());
  // RotateOnWorldAxis takes the axis as given, unlike RotateOnAxis. Length 2 doubles the vector
  // part of the quaternion, so callers pass a unit axis.
  c->RotateOnWorldAxis({0, 0, 2}, 0.5f);
  EXPECT_NEAR(c->GetQuaternion().z, 2 * std::sin(0.25f), 1e-6);
}

TEST(Object3D, ChildListOperations) {
  auto root = Node("root"), a = Node("a"), b = Node("b"), c = Node("c"), grand = Node("x");
  root->AddChild(a);
  root->AddChild(b);
  root->AddChild(c);
  a->AddChild(grand);
  auto stranger = Node("s");
  // Removing a node that is not a child changes nothing.
  root->RemoveChild(stranger);
  EXPECT_EQ(root->Children().size(), 3u);
  root->RemoveChild(b);
  ASSERT_EQ(root->Children().size(), 2u);
  EXPECT_EQ(root->Children()[0], a);
  EXPECT_EQ(root->Children()[1], c);
  EXPECT_EQ(b->Parent(), nullptr);

  // Direct children first, then subtrees in order.
  auto dup = Node("x");
  c->AddChild(Node("y"));
  root->AddChild(dup);
  // The name "x" also exists below a, the first child, yet the direct child added last is found
  // before it.
  EXPECT_EQ(root->GetChildByName("x"), dup);
  EXPECT_EQ(root->GetChildByName("y")->Parent(), c.get());
  // The search covers descendants only, not the node it starts from.
  EXPECT_EQ(root->GetChildByName("root"), nullptr);
}

TEST(Object3D, TakenChildrenAreDetached) {
  auto root = Node("root"), a = Node("a"), other = Node("other");
  root->SetPosition({3, 0, 0});
  root->AddChild(a);
  // Caches a world position of x = 3, which must be gone once a hangs under a node at the origin.
  ExpectNear(a->GetWorldMatrix(), Reference(a.get()), 0);
  auto taken = root->TakeChildren();
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_TRUE(root->Children().empty());
  EXPECT_EQ(a->Parent(), nullptr);
  other->AddChild(a);  // would fail the no-parent assertion if the link stayed
  EXPECT_NEAR(a->GetWorldMatrix()[3][0], 0, 0);
}

TEST(Object3D, ChildOutlivesItsParent) {
  auto child = Node("c");
  {
    auto parent = Node("p");
    parent->SetPosition({1, 2, 3});
    parent->AddChild(child);
    // Caches a matrix that includes the parent's offset. When the parent dies it has to clear the
    // child's link and this cache as well.
    child->GetWorldMatrix();
  }
  EXPECT_EQ(child->Parent(), nullptr);
  ExpectNear(child->GetWorldMatrix(), glm::mat4(1.0f), 0);
}

TEST(Object3D, Matrices) {
  auto n = Node("n");
  n->SetPosition({1, 2, 3});
  n->SetScale(2);
  const glm::mat4 m = glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, 5)) * glm::rotate(glm::mat4(1.0f), 0.3f, {1, 0, 0});
  n->ApplyMatrix(m);
  const glm::mat4 local0 = glm::translate(glm::mat4(1.0f), glm::vec3(1, 2, 3)) * glm::scale(glm::mat4(1.0f), glm::vec3(2));
  // The rotation and scale come from m * local; the translation is added.
  const glm::mat4 composed = m * local0;
  // The matrix moves (1, 2, 3) to z = 2 * sin(0.3) + 3 * cos(0.3) + 5, about 8.457, and adding the
  // old 3 gives about 11.457.
  EXPECT_NEAR(n->GetPosition().z, 3 + composed[3][2], 1e-5);
  EXPECT_NEAR(n->GetScale().x, 2, 1e-5);

  n->SetFromMatrix(m);
  ExpectNear(n->GetLocalMatrix(), m, 1e-5f);
  ExpectNear(n->GetInverseWorldMatrix() * m, glm::mat4(1.0f), 1e-5f);

  glm::mat4 bad(1.0f);
  // With a zero in this corner the product cannot be decomposed, and the node must keep its
  // previous transform.
  bad[3][3] = 0;
  auto k = Node("k");
  k->SetPosition({1, 0, 0});
  k->ApplyMatrix(bad);
  EXPECT_EQ(k->GetPosition(), glm::vec3(1, 0, 0));
}

TEST(Object3D, ToStringText) {
  auto n = Node("n");
  EXPECT_EQ(n->ToString(),
            "[n position: vec3(0.000000, 0.000000, 0.000000) quaternion: quat(1.000000, {0.000000, 0.000000, "
            "0.000000}) scale: vec3(1.000000, 1.000000, 1.000000) upAxis: vec3(0.000000, 1.000000, 0.000000)]");
}

TEST(Object3DDeath, Assertions) {
  auto p = Node("p"), q = Node("q"), c = Node("c");
  p->AddChild(c);
  // A node has at most one parent, so it must be removed from the old one before it is added
  // elsewhere.
  EXPECT_KESTREL_DEATH(q->AddChild(c), "child->parent_ == nullptr");
}

// Random edit scripts on a tree, queried at random points, against the
// from-scratch product.
TEST(Object3D, RandomEditScripts) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(-2, 2);
  for (int script = 0; script < 20; ++script) {
    std::vector<std::shared_ptr<Object3D>> nodes;
    for (int i = 0; i < 24; ++i) nodes.push_back(Node("n" + std::to_string(i)));
    // Each node hangs below one with a smaller index, which gives a single tree rooted at node 0.
    for (int i = 1; i < 24; ++i) nodes[rng() % i]->AddChild(nodes[i]);
    // A node counts as its own ancestor here, which also rules out moving it under itself.
    const auto isAncestor = [](Object3D* a, Object3D* of) {
      for (Object3D* p = of; p; p = p->Parent())
        if (p == a) return true;
      return false;
    };
    for (int step = 0; step < 400; ++step) {
      auto& n = nodes[rng() % nodes.size()];
      switch (rng() % 10) {
        case 0: n->SetPosition({u(rng), u(rng), u(rng)}); break;
        // The offset keeps z between 1 and 5, so the axis can never have zero length.
        case 1: n->RotateOnAxis({u(rng), u(rng), u(rng) + 3}, u(rng)); break;
        case 2: n->RotateOnWorldAxis(glm::normalize(glm::vec3(u(rng), u(rng) + 3, u(rng))), u(rng)); break;
        // Scales lie between 0.5 and 2.5, so no matrix in the tree becomes singular.
        case 3: n->SetScale(0.5f + std::fabs(u(rng)), 0.5f + std::fabs(u(rng)), 0.5f + std::fabs(u(rng))); break;
        case 4: n->LookAt({u(rng), u(rng), u(rng)}); break;
        case 5: n->TranslateOnAxis({u(rng), u(rng), u(rng)}); break;
        case 6: {  // move under another node that is not below it
          auto& to = nodes[rng() % nodes.size()];
          // Moving a node below its own descendant would close a cycle, and the walk to the root
          // would not end.
          if (isAncestor(n.get(), to.get())) break;
          if (Object3D* p = n->Parent()) {
            for (auto& c : p->Children())
              if (c == n) {
                auto keep = n;
                p->RemoveChild(keep);
                // RemoveChild has changed the list being iterated, so the loop must not go on.
                break;
              }
          }
          to->AddChild(n);
          break;
        }
        case 7: {  // take the children and hang them back under their grandparent or leave them detached
          auto taken = n->TakeChildren();
          for (auto& c : taken)
            if (n->Parent() && rng() % 2) n->Parent()->AddChild(c);
          break;
        }
        // Two of the ten draws land here. Several edits usually pile up between reads, leaving
        // some caches stale and others fresh.
        default: {
          auto& q = nodes[rng() % nodes.size()];
          ExpectNear(q->GetWorldMatrix(), Reference(q.get()), 2e-3f);
          // Stops at the first mismatch, since later steps would only repeat it.
          if (HasFailure()) return;
        }
      }
    }
    // Reads the nodes that the random queries may have missed.
    for (auto& n : nodes) ExpectNear(n->GetWorldMatrix(), Reference(n.get()), 2e-3f);
  }
}
