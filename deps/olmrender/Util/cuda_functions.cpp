/*
 * Binds CUDA driver and runtime functions at run time, so the program needs neither library to
 * start. A load opens the library named by a process-wide string, then looks up each entry and
 * stores it in a newly allocated table. It is all or nothing: one missing entry releases the table
 * and returns -1 with a null pointer. Driver and runtime tables are loaded and freed independently
 * of each other. The table owns the library handle, so its function pointers may be called only
 * until it is freed.
 */
#include "cuda_functions.h"

#include <dlfcn.h>

#include <cstdio>
#include <new>

namespace olmrender {
namespace {

std::string& DriverName() {
  // Built on first use, which makes it usable even from the initialisers of other static objects.
  // The reference is writable so that the names can be replaced.
  static std::string name = "libcuda.so.1";
  return name;
}

std::string& RuntimeName() {
  static std::string name = "libcudart.so";
  return name;
}

void ReportMissing(const char* name) { std::fprintf(stderr, "Cannot load %s\n", name); }

template <typename Fn>
bool Resolve(void* library, const char* name, Fn* slot) {
  // The slot is written only on success. Since the callers chain these calls with &&, the first
  // missing name ends the lookup and is the one reported.
  void* symbol = dlsym(library, name);
  if (symbol == nullptr) {
    ReportMissing(name);
    return false;
  }
  *slot = reinterpret_cast<Fn>(symbol);
  return true;
}

// Steps shared by both tables: a fresh zero-filled table, its library, then
// `resolve` for the entries; any failure leaves the pointer null.
template <typename Table, typename ResolveAll>
int LoadTable(Table** functions, const std::string& libraryName, ResolveAll resolve) {
  if (functions == nullptr) return -1;
  // Reloading releases the old table first, so the pointer passed in must be null or come from an
  // earlier load; an uninitialised one would be freed.
  FreeCudaFunctions(functions);
  *functions = new (std::nothrow) Table();
  if (*functions == nullptr) return -1;
  Table* table = *functions;
  // RTLD_NOW resolves the library's undefined symbols here, so an unmet one fails the load rather
  // than a later call. RTLD_LOCAL keeps its symbols out of the lookups of libraries loaded
  // afterwards, so entries are found through the handle.
  table->library = dlopen(libraryName.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (table->library == nullptr) {
    ReportMissing(libraryName.c_str());
    // The table exists already but has no library yet; freeing copes with the null handle.
    FreeCudaFunctions(functions);
    return -1;
  }
  if (!resolve(table->library, table)) {
    FreeCudaFunctions(functions);
    return -1;
  }
  return 0;
}

template <typename Table>
void FreeTable(Table** functions) {
  if (functions == nullptr) return;
  Table* table = *functions;
  // Closed before the table is deleted, because the handle lives in it. The caller's pointer is
  // then set to null, which makes a second call harmless.
  if (table != nullptr && table->library != nullptr) dlclose(table->library);
  delete table;
  *functions = nullptr;
}

}  // namespace

int LoadCudaDriverFunctions(CudaDriverFunctions** functions) {
  return LoadTable(functions, DriverName(), [](void* lib, CudaDriverFunctions* t) {
    // cuCtxGetDevice is bound before cuCtxDestroy_v2, unlike the table order.
    return Resolve(lib, "cuInit", &t->cuInit) &&
           Resolve(lib, "cuDeviceGetCount", &t->cuDeviceGetCount) &&
           Resolve(lib, "cuDeviceGet", &t->cuDeviceGet) &&
           Resolve(lib, "cuDeviceGetName", &t->cuDeviceGetName) &&
           Resolve(lib, "cuDeviceComputeCapability", &t->cuDeviceComputeCapability) &&
           Resolve(lib, "cuCtxCreate_v2", &t->cuCtxCreate_v2) &&
           Resolve(lib, "cuCtxSetLimit", &t->cuCtxSetLimit) &&
           Resolve(lib, "cuCtxPushCurrent_v2", &t->cuCtxPushCurrent_v2) &&
           Resolve(lib, "cuCtxPopCurrent_v2", &t->cuCtxPopCurrent_v2) &&
           Resolve(lib, "cuCtxGetCurrent", &t->cuCtxGetCurrent) &&
           Resolve(lib, "cuCtxSetCurrent", &t->cuCtxSetCurrent) &&
           Resolve(lib, "cuCtxGetDevice", &t->cuCtxGetDevice) &&
           Resolve(lib, "cuCtxDestroy_v2", &t->cuCtxDestroy_v2) &&
           Resolve(lib, "cuMemAlloc_v2", &t->cuMemAlloc_v2) &&
           Resolve(lib, "cuMemFree_v2", &t->cuMemFree_v2) &&
           Resolve(lib, "cuMemcpy2D_v2", &t->cuMemcpy2D_v2) &&
           Resolve(lib, "cuGetErrorName", &t->cuGetErrorName) &&
           Resolve(lib, "cuGetErrorString", &t->cuGetErrorString);
  });
}

int LoadCudaRuntimeFunctions(CudaRuntimeFunctions** functions) {
  return LoadTable(functions, RuntimeName(), [](void* lib, CudaRuntimeFunctions* t) {
    return Resolve(lib, "cudaGraphicsUnregisterResource", &t->cudaGraphicsUnregisterResource) &&
           Resolve(lib, "cudaGraphicsGLRegisterImage", &t->cudaGraphicsGLRegisterImage) &&
           Resolve(lib, "cudaGraphicsMapResources", &t->cudaGraphicsMapResources) &&
           Resolve(lib, "cudaGraphicsSubResourceGetMappedArray",
                   &t->cudaGraphicsSubResourceGetMappedArray) &&
           Resolve(lib, "cudaGraphicsResourceGetMappedPointer",
                   &t->cudaGraphicsResourceGetMappedPointer) &&
           Resolve(lib, "cudaMalloc", &t->cudaMalloc) &&
           Resolve(lib, "cudaMemcpy2DToArray", &t->cudaMemcpy2DToArray) &&
           Resolve(lib, "cudaMemcpy2DFromArray", &t->cudaMemcpy2DFromArray) &&
           Resolve(lib, "cudaGraphicsUnmapResources", &t->cudaGraphicsUnmapResources) &&
           Resolve(lib, "cudaCreateTextureObject", &t->cudaCreateTextureObject) &&
           Resolve(lib, "cudaDestroyTextureObject", &t->cudaDestroyTextureObject) &&
           Resolve(lib, "cudaGetDeviceProperties", &t->cudaGetDeviceProperties) &&
           Resolve(lib, "cudaMemGetInfo", &t->cudaMemGetInfo);
  });
}

void FreeCudaFunctions(CudaDriverFunctions** functions) { FreeTable(functions); }
void FreeCudaFunctions(CudaRuntimeFunctions** functions) { FreeTable(functions); }

// Refers to the live string, so a reference kept by the caller shows a later change of name.
const std::string& CudaDriverLibraryName() { return DriverName(); }
const std::string& CudaRuntimeLibraryName() { return RuntimeName(); }

void SetCudaLibraryNamesForTesting(const std::string& driver, const std::string& runtime) {
  // Affects later loads only; a table already filled keeps the library it opened. No lock guards
  // the strings, so set them while no other thread is loading.
  DriverName() = driver;
  RuntimeName() = runtime;
}

}  // namespace olmrender
