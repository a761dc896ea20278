// World matrices of a 10,000-node tree with one node moved per frame: read
// lazily through Object3D, and recomputed as the product of every ancestor's
// T*S*R with GLM. Prints both times per frame and their ratio.
#include <chrono>
#include <cstdio>
#include <glm/gtc/matrix_transform.hpp>
#include <memory>
#include <random>
#include <vector>

#include "Engine/Base/Object3D.h"

using Kestrel::Object3D;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kNodes = 10000;
constexpr int kFrames = 300;

// A point is rotated first, then scaled, then moved. With uneven scale, swapping scale and
// rotation would give a different matrix.
glm::mat4 Local(const Object3D* n) {
  return glm::translate(glm::mat4(1.0f), n->GetPosition()) * glm::scale(glm::mat4(1.0f), n->GetScale()) *
         glm::mat4_cast(n->GetQuaternion());
}

// Climbs to the root and keeps no results: a node at depth 7 costs eight local matrices and seven
// products on every read.
glm::mat4 FromScratch(const Object3D* n) { return n->Parent() ? FromScratch(n->Parent()) * Local(n) : Local(n); }

}  // namespace

int main() {
  // The fixed seed gives the same tree and moves in every run.
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> u(-1, 1);
  std::vector<std::shared_ptr<Object3D>> nodes;
  for (int i = 0; i < kNodes; ++i) {
    nodes.push_back(std::make_shared<Object3D>("n" + std::to_string(i), glm::vec3(0, 1, 0)));
    nodes.back()->SetPosition({u(rng), u(rng), u(rng)});
    nodes.back()->RotateY(u(rng));
    // Nodes 1 to 4 go under node 0, 5 to 8 under node 1. The parent index is below i, so the
    // parent already exists.
    if (i > 0) nodes[(i - 1) / 4]->AddChild(nodes.back());  // four children a node: depth 7
  }
  // Drawn ahead so that both loops move the same nodes in the same order.
  std::vector<int> moved(kFrames);
  for (int& m : moved) m = static_cast<int>(rng() % kNodes);

  // Sums the x translation of each matrix read; printing it at the end keeps the compiler from
  // dropping the reads.
  float sink = 0;
  const auto lazyStart = Clock::now();
  for (int f = 0; f < kFrames; ++f) {
    nodes[moved[f]]->SetPosition({u(rng), u(rng), u(rng)});
    for (auto& n : nodes) sink += n->GetWorldMatrix()[3][0];
  }
  const double lazy = std::chrono::duration<double>(Clock::now() - lazyStart).count();

  const auto fullStart = Clock::now();
  for (int f = 0; f < kFrames; ++f) {
    nodes[moved[f]]->SetPosition({u(rng), u(rng), u(rng)});
    for (auto& n : nodes) sink += FromScratch(n.get())[3][0];
  }
  const double full = std::chrono::duration<double>(Clock::now() - fullStart).count();

  std::printf("%d nodes, %d frames, one move per frame, every world matrix read each frame\n", kNodes, kFrames);
  std::printf("lazy Object3D:      %8.3f ms per frame\n", lazy * 1000 / kFrames);
  std::printf("GLM from scratch:   %8.3f ms per frame\n", full * 1000 / kFrames);
  std::printf("ratio (scratch / lazy): %.2f\n", full / lazy);
  std::printf("(checksum %g)\n", static_cast<double>(sink));
  return 0;
}
