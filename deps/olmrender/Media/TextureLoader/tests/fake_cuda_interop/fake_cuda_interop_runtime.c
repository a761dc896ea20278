/* A stand-in for the CUDA runtime's GL interop: registered resources, their
 * mapping, and 2-D copies into the arrays behind them, which keep the bytes
 * (the frames' "device" pointers are host memory in the tests). It records
 * the context current at each call (through the fake driver it links) and
 * fails a named call on request. The other entries answer "not supported". */
#include <stdlib.h>
#include <string.h>

#define FAKE_EXPORT __attribute__((visibility("default")))

/* Declared by hand rather than through a CUDA header; the symbol comes from the fake driver. */
int cuCtxGetCurrent(void** context);

/* kCalls, the order of kNames and the literal numbers passed to Enter() belong together: Enter(2)
   counts for kNames[2], cudaGraphicsMapResources. Moving a name means changing the number in its
   function as well. */
enum { kCalls = 6, kMaxResources = 8 };
static const char* const kNames[kCalls] = {
    "cudaGraphicsGLRegisterImage", "cudaGraphicsUnregisterResource", "cudaGraphicsMapResources",
    "cudaGraphicsSubResourceGetMappedArray", "cudaMemcpy2DToArray", "cudaGraphicsUnmapResources"};

/* `bytes` holds the rows packed, width * height bytes in all, while `spitch` only records the row
   distance the caller gave for its source. */
struct Array {
  unsigned char* bytes;
  size_t size, spitch, width, height;
  int kind;
};

/* The array lives inside the resource, so a pointer handed out as the mapped array stays valid
   until the resource is unregistered. */
struct Resource {
  unsigned image;
  int mapped;
  struct Array array;
};

static int g_calls[kCalls];
static void* g_contexts[kCalls];
static int g_failing = -1;
static int g_failCode;
/* Registered minus unregistered resources. A reset leaves it alone, so a resource that outlives
   one test still shows in the next. */
static int g_live;
/* Unregistering sets a slot to NULL instead of closing the gap, so the other resources keep their
   index for fake_interop_copy(). */
static struct Resource* g_resources[kMaxResources];
static int g_resourceCount;

/* Counts the call and notes the context before it decides on failure, so a call that was told to
   fail is recorded too. */
static int Enter(int call) {
  ++g_calls[call];
  cuCtxGetCurrent(&g_contexts[call]);
  return call == g_failing ? g_failCode : 0;
}

/* Clears the counters and the failure; resources still registered keep
 * their order, those unregistered leave the list. */
FAKE_EXPORT void fake_interop_reset(void) {
  memset(g_calls, 0, sizeof(g_calls));
  memset(g_contexts, 0, sizeof(g_contexts));
  g_failing = -1;
  /* Closes the gaps in place: {A, NULL, C} with a count of 3 becomes {A, C} with a count of 2.
     Writing is in step because `kept` can't overtake `i`. */
  int kept = 0;
  for (int i = 0; i < g_resourceCount; ++i)
    if (g_resources[i] != NULL) g_resources[kept++] = g_resources[i];
  g_resourceCount = kept;
}

/* One call fails at a time: naming another replaces the first. The failure applies to each later
   use of that call until the reset. */
FAKE_EXPORT void fake_interop_fail(const char* call, int code) {
  for (int i = 0; i < kCalls; ++i)
    if (strcmp(kNames[i], call) == 0) g_failing = i;
  g_failCode = code;
}

static int Index(const char* call) {
  for (int i = 0; i < kCalls; ++i)
    if (strcmp(kNames[i], call) == 0) return i;
  return -1;
}

FAKE_EXPORT int fake_interop_calls(const char* call) { return g_calls[Index(call)]; }
FAKE_EXPORT void* fake_interop_context(const char* call) { return g_contexts[Index(call)]; }
FAKE_EXPORT int fake_interop_live_resources(void) { return g_live; }
FAKE_EXPORT int fake_interop_mapped(void) {
  int mapped = 0;
  for (int i = 0; i < g_resourceCount; ++i)
    if (g_resources[i] != NULL && g_resources[i]->mapped) ++mapped;
  return mapped;
}

/* The last copy into the array of the n-th resource of the list. */
FAKE_EXPORT const unsigned char* fake_interop_copy(int n, size_t* spitch, size_t* width, size_t* height,
                                                   int* kind, unsigned* image) {
  /* Leaves the outputs untouched when it returns NULL. The returned bytes belong to the resource
     and last until its next copy or its unregistering. */
  if (n >= g_resourceCount || g_resources[n] == NULL) return NULL;
  const struct Resource* r = g_resources[n];
  *spitch = r->array.spitch;
  *width = r->array.width;
  *height = r->array.height;
  *kind = r->array.kind;
  *image = r->image;
  return r->array.bytes;
}

FAKE_EXPORT int cudaGraphicsGLRegisterImage(void** resource, unsigned image, unsigned target, unsigned flags) {
  (void)target;
  (void)flags;
  const int result = Enter(0);
  if (result != 0) return result;
  /* Emptied slots count towards the limit until a reset compacts the list, so eight registrations
     fill it even if some were undone. */
  if (g_resourceCount == kMaxResources) return 2;
  struct Resource* r = calloc(1, sizeof(struct Resource));
  r->image = image;
  g_resources[g_resourceCount++] = r;
  ++g_live;
  *resource = r;
  return 0;
}

/* Frees the resource even when told to fail, and only then returns the code; the live count
   therefore drops in both cases. A pointer not in the list changes nothing but the call count. */
FAKE_EXPORT int cudaGraphicsUnregisterResource(void* resource) {
  const int result = Enter(1);
  for (int i = 0; i < g_resourceCount; ++i) {
    if (g_resources[i] == resource) {
      free(g_resources[i]->array.bytes);
      free(g_resources[i]);
      g_resources[i] = NULL;
      --g_live;
    }
  }
  return result;
}

FAKE_EXPORT int cudaGraphicsMapResources(int count, void** resources, void* stream) {
  (void)stream;
  const int result = Enter(2);
  if (result != 0) return result;
  for (int i = 0; i < count; ++i) ((struct Resource*)resources[i])->mapped = 1;
  return 0;
}

FAKE_EXPORT int cudaGraphicsSubResourceGetMappedArray(void** array, void* resource, unsigned index, unsigned level) {
  const int result = Enter(3);
  if (result != 0) return result;
  struct Resource* r = resource;
  /* The resource has to be mapped first, and only its first array at level 0 exists. */
  if (!r->mapped || index != 0 || level != 0) return 1;
  *array = &r->array;
  return 0;
}

FAKE_EXPORT int cudaMemcpy2DToArray(void* dst, size_t wOffset, size_t hOffset, const void* src, size_t spitch,
                                    size_t width, size_t height, int kind) {
  const int result = Enter(4);
  if (result != 0) return result;
  if (wOffset != 0 || hOffset != 0) return 1;
  struct Array* a = dst;
  /* The array keeps one copy, so the previous one goes before the new size is allocated. */
  free(a->bytes);
  a->size = width * height;
  a->bytes = malloc(a->size);
  /* Drops the padding, with `width` in bytes: for 64 x 48 at a pitch of 128, row 1 is read at
     offset 128 and stored at offset 64, 3072 bytes in total. */
  for (size_t row = 0; row < height; ++row)
    memcpy(a->bytes + row * width, (const unsigned char*)src + row * spitch, width);
  a->spitch = spitch;
  a->width = width;
  a->height = height;
  a->kind = kind;
  return 0;
}

FAKE_EXPORT int cudaGraphicsUnmapResources(int count, void** resources, void* stream) {
  (void)stream;
  const int result = Enter(5);
  if (result != 0) return result;
  /* Only the flag is cleared; the copied bytes stay readable through fake_interop_copy(). */
  for (int i = 0; i < count; ++i) ((struct Resource*)resources[i])->mapped = 0;
  return 0;
}

#define FAKE_UNSUPPORTED(name) \
  FAKE_EXPORT int name(void) { return 801; }
FAKE_UNSUPPORTED(cudaGraphicsResourceGetMappedPointer)
FAKE_UNSUPPORTED(cudaMalloc)
FAKE_UNSUPPORTED(cudaMemcpy2DFromArray)
FAKE_UNSUPPORTED(cudaCreateTextureObject)
FAKE_UNSUPPORTED(cudaDestroyTextureObject)
FAKE_UNSUPPORTED(cudaGetDeviceProperties)
FAKE_UNSUPPORTED(cudaMemGetInfo)
