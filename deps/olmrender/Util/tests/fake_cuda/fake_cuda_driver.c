/* A stand-in for the CUDA driver: the entry points the tables bind, one
 * device, contexts on a per-thread stack, and counters the tests read.
 * FAKE_CUDA_INIT_RESULT and FAKE_CUDA_DEVICE_GET_RESULT make those calls fail.
 * Built without cuCtxGetDevice when FAKE_CUDA_WITHOUT_CTX_GET_DEVICE is set. */
#include <stdatomic.h>
#include <stddef.h>
#include <stdlib.h>
#include <time.h>

#define FAKE_EXPORT __attribute__((visibility("default")))

static atomic_int g_initCalls;
/* Only the addresses matter: each slot gives one distinct, non-null context handle. */
static int g_contexts[8];
static atomic_int g_nextContext;
/* Per thread, so a context made current on one thread is not current on another. The entry at
   t_depth - 1 is the current one. */
static _Thread_local void* t_stack[8];
static _Thread_local int t_depth;

/* The environment is read at each call; an unset variable or text that is not a number gives 0,
   success. */
static int ResultFromEnv(const char* name) {
  const char* value = getenv(name);
  return value != NULL ? atoi(value) : 0;
}

FAKE_EXPORT int fake_cuda_init_calls(void) { return atomic_load(&g_initCalls); }

FAKE_EXPORT int cuInit(unsigned int flags) {
  (void)flags;
  /* Counted before the result is known, so failed calls count too; atomic because callers may
     overlap. */
  atomic_fetch_add(&g_initCalls, 1);
  /* Long enough for a second caller to arrive while the first is inside. */
  struct timespec pause = {0, 20 * 1000 * 1000};
  nanosleep(&pause, NULL);
  return ResultFromEnv("FAKE_CUDA_INIT_RESULT");
}

FAKE_EXPORT int cuDeviceGetCount(int* count) {
  *count = 1;
  return 0;
}

FAKE_EXPORT int cuDeviceGet(int* device, int ordinal) {
  /* The forced failure comes before the ordinal check and leaves device unwritten. */
  const int result = ResultFromEnv("FAKE_CUDA_DEVICE_GET_RESULT");
  if (result != 0) return result;
  if (ordinal != 0) return 101; /* invalid device */
  *device = 0;
  return 0;
}

FAKE_EXPORT int cuDeviceGetName(char* name, int length, int device) {
  (void)device;
  if (length > 0) name[0] = '\0';
  return 0;
}

FAKE_EXPORT int cuDeviceComputeCapability(int* major, int* minor, int device) {
  (void)device;
  *major = 8;
  *minor = 6;
  return 0;
}

FAKE_EXPORT int cuCtxPushCurrent_v2(void* context) {
  if (t_depth == 8) return 1;
  t_stack[t_depth++] = context;
  return 0;
}

/* The new context becomes current on the calling thread, as with the real driver, so a caller that
   does not want that must pop it. */
FAKE_EXPORT int cuCtxCreate_v2(void** context, unsigned int flags, int device) {
  (void)flags;
  (void)device;
  /* Slots are not given back, not even by cuCtxDestroy_v2, so the ninth creation in a process
     fails. */
  const int index = atomic_fetch_add(&g_nextContext, 1);
  if (index >= 8) return 2; /* out of memory */
  *context = &g_contexts[index];
  return cuCtxPushCurrent_v2(*context);
}

FAKE_EXPORT int cuCtxSetLimit(int limit, size_t value) {
  (void)limit;
  (void)value;
  return 0;
}

FAKE_EXPORT int cuCtxPopCurrent_v2(void** context) {
  if (t_depth == 0) return 201; /* invalid context */
  void* top = t_stack[--t_depth];
  if (context != NULL) *context = top;
  return 0;
}

/* An empty stack is not an error: the answer is success with a null context. */
FAKE_EXPORT int cuCtxGetCurrent(void** context) {
  *context = t_depth > 0 ? t_stack[t_depth - 1] : NULL;
  return 0;
}

/* Replaces the top instead of pushing: with A, B stacked, setting C gives A, C, and a pop uncovers
   A. On an empty stack it becomes the first entry. */
FAKE_EXPORT int cuCtxSetCurrent(void* context) {
  if (t_depth == 0) return cuCtxPushCurrent_v2(context);
  t_stack[t_depth - 1] = context;
  return 0;
}

#ifndef FAKE_CUDA_WITHOUT_CTX_GET_DEVICE
FAKE_EXPORT int cuCtxGetDevice(int* device) {
  *device = 0;
  /* Needs a current context, although device is written either way. */
  return t_depth > 0 ? 0 : 201;
}
#endif

FAKE_EXPORT int cuCtxDestroy_v2(void* context) {
  (void)context;
  return 0;
}

/* Every allocation reports out of memory, so there is never a block for cuMemFree_v2 to release. */
FAKE_EXPORT int cuMemAlloc_v2(unsigned long long* pointer, size_t bytes) {
  (void)bytes;
  *pointer = 0;
  return 2;
}

FAKE_EXPORT int cuMemFree_v2(unsigned long long pointer) {
  (void)pointer;
  return 0;
}

FAKE_EXPORT int cuMemcpy2D_v2(const void* copy) {
  (void)copy;
  return 1;
}

FAKE_EXPORT int cuGetErrorName(int error, const char** name) {
  *name = error == 0 ? "CUDA_SUCCESS" : "CUDA_ERROR_UNKNOWN";
  return 0;
}

FAKE_EXPORT int cuGetErrorString(int error, const char** text) {
  *text = error == 0 ? "no error" : "unknown error";
  return 0;
}
