/* A stand-in for the CUDA runtime: the entry points the table binds, each
 * answering "not supported" (801) should anything call it. */
#define FAKE_ENTRY(name) \
  __attribute__((visibility("default"))) int name(void) { return 801; }

FAKE_ENTRY(cudaGraphicsUnregisterResource)
FAKE_ENTRY(cudaGraphicsGLRegisterImage)
FAKE_ENTRY(cudaGraphicsMapResources)
FAKE_ENTRY(cudaGraphicsSubResourceGetMappedArray)
FAKE_ENTRY(cudaGraphicsResourceGetMappedPointer)
FAKE_ENTRY(cudaMalloc)
FAKE_ENTRY(cudaMemcpy2DToArray)
FAKE_ENTRY(cudaMemcpy2DFromArray)
FAKE_ENTRY(cudaGraphicsUnmapResources)
FAKE_ENTRY(cudaCreateTextureObject)
FAKE_ENTRY(cudaDestroyTextureObject)
FAKE_ENTRY(cudaGetDeviceProperties)
FAKE_ENTRY(cudaMemGetInfo)
