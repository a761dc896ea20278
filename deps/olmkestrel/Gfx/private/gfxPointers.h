// The back-pointers shared by the parts of one Gfx, in this order.
#pragma once

namespace Kestrel {

template <class SLOT>
class ResourcePool;

namespace _priv {

class glRenderer;
class qtDisplayMgr;
class gfxResourceContainer;
struct mesh;
struct shader;
struct texture;
struct pipeline;
struct renderPass;

struct gfxPointers {
  glRenderer* renderer = nullptr;
  qtDisplayMgr* displayMgr = nullptr;
  gfxResourceContainer* resContainer = nullptr;
  ResourcePool<mesh>* meshPool = nullptr;
  ResourcePool<shader>* shaderPool = nullptr;
  ResourcePool<texture>* texturePool = nullptr;
  ResourcePool<pipeline>* pipelinePool = nullptr;
  ResourcePool<renderPass>* renderPassPool = nullptr;
};

}  // namespace _priv
}  // namespace Kestrel
