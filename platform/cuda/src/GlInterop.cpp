// Host platform: CUDA-OpenGL interop for textures. Registration records the texture's size
// and internal format; a mapped texture is an array in host memory that copies fill; unmap
// uploads it with glTextureSubImage2D on the calling thread, which holds the GL context.
// The GL entry points are fetched here (glXGetProcAddress), apart from the program's loader.
#include <cuda_gl_interop.h>
#include <cuda_runtime_api.h>

#include <cstring>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "State.h"

// Lets CUDA copies reach OpenGL textures by way of a host buffer kept for each registered texture.
// Registering queries the texture's size and format through lazily fetched GL functions, allocates
// the buffer and enters the record in a shared set, against which later calls check their handles.
// The order is register, map, get the array, copy into it, unmap. Copies write the host buffer,
// and the texture itself changes at unmap, when the stream is drained and the buffer uploaded. The
// calls that query or upload need the GL context current on their thread.
extern "C" void (*glXGetProcAddress(const unsigned char* name))();

// The handle that copies receive. It holds no pixels, just a way back to the record whose buffer
// they go to.
struct cudaArray {
  cudaGraphicsResource* owner;
};

// One registered texture. Its array points back at the record itself, so the record must stay at
// one address: a copied record would carry an array whose owner is still the original. Deleting
// the record ends the array handle too.
struct cudaGraphicsResource {
  unsigned int texture = 0;
  int width = 0;
  int height = 0;
  unsigned int format = 0;  // upload format and type for the internal format
  unsigned int type = 0;
  size_t pixel_bytes = 0;
  bool mapped = false;
  // Rows lie top to bottom of the buffer without padding, width * pixel_bytes apart. The contents
  // survive unmapping, so a later map starts from what was last copied.
  std::vector<unsigned char> pixels;
  cudaArray array{this};
};

namespace host_platform {
namespace {

using GetTextureLevelParameteriv = void (*)(unsigned int, int, unsigned int, int*);
using TextureSubImage2D = void (*)(unsigned int, int, int, int, int, int, unsigned int, unsigned int, const void*);
using GetIntegerv = void (*)(unsigned int, int*);
using PixelStorei = void (*)(unsigned int, int);
using BindBuffer = void (*)(unsigned int, unsigned int);
using GetError = unsigned int (*)();

struct Gl {
  GetTextureLevelParameteriv get_texture_level_parameteriv = nullptr;
  TextureSubImage2D texture_sub_image_2d = nullptr;
  GetIntegerv get_integerv = nullptr;
  PixelStorei pixel_storei = nullptr;
  BindBuffer bind_buffer = nullptr;
  GetError get_error = nullptr;
  // Registration refuses to go on unless this holds, which is why upload can call through the
  // pointers without testing them.
  bool complete() const {
    return get_texture_level_parameteriv && texture_sub_image_2d && get_integerv && pixel_storei && bind_buffer &&
           get_error;
  }
};

// F must match the GL function's real signature, since the cast hides a mismatch from the
// compiler.
template <typename F>
F fetch(const char* name) {
  return reinterpret_cast<F>(glXGetProcAddress(reinterpret_cast<const unsigned char*>(name)));
}

// The lookup runs once, on the first call, and its result is kept for the life of the process,
// including pointers that came back null.
const Gl& gl() {
  static const Gl functions = [] {
    Gl g;
    g.get_texture_level_parameteriv = fetch<GetTextureLevelParameteriv>("glGetTextureLevelParameteriv");
    g.texture_sub_image_2d = fetch<TextureSubImage2D>("glTextureSubImage2D");
    g.get_integerv = fetch<GetIntegerv>("glGetIntegerv");
    g.pixel_storei = fetch<PixelStorei>("glPixelStorei");
    g.bind_buffer = fetch<BindBuffer>("glBindBuffer");
    g.get_error = fetch<GetError>("glGetError");
    return g;
  }();
  return functions;
}

constexpr unsigned int GL_TEXTURE_2D = 0x0DE1;
constexpr unsigned int GL_TEXTURE_WIDTH = 0x1000;
constexpr unsigned int GL_TEXTURE_HEIGHT = 0x1001;
constexpr unsigned int GL_TEXTURE_INTERNAL_FORMAT = 0x1003;
constexpr unsigned int GL_UNPACK_ALIGNMENT = 0x0CF5;
constexpr unsigned int GL_UNPACK_ROW_LENGTH = 0x0CF2;
constexpr unsigned int GL_PIXEL_UNPACK_BUFFER = 0x88EC;
constexpr unsigned int GL_PIXEL_UNPACK_BUFFER_BINDING = 0x88EF;

// Ties a texture's internal format to the format and type its pixels are uploaded with. The byte
// count must agree with that pair, because it sets both the buffer size and the row pitch: RG16F
// has two components of 2 bytes, hence 4.
struct FormatInfo {
  unsigned int internal, format, type;
  size_t bytes;
};
constexpr FormatInfo kFormats[] = {
    {0x8229, 0x1903, 0x1401, 1},   // R8: RED, UNSIGNED_BYTE
    {0x822B, 0x8227, 0x1401, 2},   // RG8
    {0x8051, 0x1907, 0x1401, 3},   // RGB8
    {0x8058, 0x1908, 0x1401, 4},   // RGBA8
    {0x822A, 0x1903, 0x1403, 2},   // R16: RED, UNSIGNED_SHORT
    {0x822D, 0x1903, 0x140B, 2},   // R16F: RED, HALF_FLOAT
    {0x822F, 0x8227, 0x140B, 4},   // RG16F
    {0x881A, 0x1908, 0x140B, 8},   // RGBA16F
    {0x822E, 0x1903, 0x1406, 4},   // R32F: RED, FLOAT
    {0x8230, 0x8227, 0x1406, 8},   // RG32F
    {0x8815, 0x1907, 0x1406, 12},  // RGB32F
    {0x8814, 0x1908, 0x1406, 16},  // RGBA32F
};

// Guards the set of live records, not the fields inside them.
std::mutex resources_mutex;
std::unordered_set<cudaGraphicsResource*> resources;

// Compares the handle by value without dereferencing it, so a null or already unregistered handle
// gives null instead of a read through a bad pointer.
cudaGraphicsResource* find(cudaGraphicsResource_t r) {
  std::lock_guard lock(resources_mutex);
  return resources.count(r) ? r : nullptr;
}

// Sends the whole buffer to level 0, including parts no copy has touched, which hold earlier
// pixels or the initial zeros. The unpack settings changed here belong to the program's GL
// context, so they are read first and put back afterwards.
void upload(cudaGraphicsResource* r) {
  const Gl& g = gl();
  int alignment = 4, row_length = 0, unpack_buffer = 0;
  g.get_integerv(GL_UNPACK_ALIGNMENT, &alignment);
  g.get_integerv(GL_UNPACK_ROW_LENGTH, &row_length);
  g.get_integerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &unpack_buffer);
  // With an unpack buffer bound, GL would take the last argument of the upload as an offset into
  // that buffer, not as a host pointer.
  g.bind_buffer(GL_PIXEL_UNPACK_BUFFER, 0);
  // Rows are packed tightly. An RGB8 texture 5 pixels wide has 15-byte rows, and an alignment of 4
  // would make GL step 16 bytes per row and skew the image.
  g.pixel_storei(GL_UNPACK_ALIGNMENT, 1);
  g.pixel_storei(GL_UNPACK_ROW_LENGTH, 0);
  g.texture_sub_image_2d(r->texture, 0, 0, 0, r->width, r->height, r->format, r->type, r->pixels.data());
  g.pixel_storei(GL_UNPACK_ALIGNMENT, alignment);
  g.pixel_storei(GL_UNPACK_ROW_LENGTH, row_length);
  g.bind_buffer(GL_PIXEL_UNPACK_BUFFER, static_cast<unsigned int>(unpack_buffer));
}

}  // namespace
}  // namespace host_platform

using namespace host_platform;

extern "C" {

cudaError_t cudaGraphicsGLRegisterImage(cudaGraphicsResource_t* resource, unsigned int image, unsigned int target,
                                        unsigned int flags) {
  if (!resource || image == 0 || flags > 0xf) return set_error(cudaErrorInvalidValue);
  if (target != GL_TEXTURE_2D) return set_error(cudaErrorInvalidValue);
  const Gl& g = gl();
  if (!g.complete()) return set_error(cudaErrorInvalidGraphicsContext);
  // Clears errors left by earlier GL calls, so that the check after the queries reflects the
  // queries alone.
  while (g.get_error() != 0) {
  }
  int width = 0, height = 0, internal = 0;
  g.get_texture_level_parameteriv(image, 0, GL_TEXTURE_WIDTH, &width);
  g.get_texture_level_parameteriv(image, 0, GL_TEXTURE_HEIGHT, &height);
  g.get_texture_level_parameteriv(image, 0, GL_TEXTURE_INTERNAL_FORMAT, &internal);
  if (g.get_error() != 0 || width <= 0 || height <= 0) return set_error(cudaErrorInvalidValue);
  const FormatInfo* info = nullptr;
  // The internal formats in the table are distinct, so at most one entry matches. Formats outside
  // it are rejected, as their pixel size is unknown here.
  for (const auto& f : kFormats) {
    if (f.internal == static_cast<unsigned int>(internal)) info = &f;
  }
  if (!info) return set_error(cudaErrorNotSupported);
  auto* r = new cudaGraphicsResource();
  r->texture = image;
  r->width = width;
  r->height = height;
  r->format = info->format;
  r->type = info->type;
  r->pixel_bytes = info->bytes;
  // The size_t cast comes first so that the product is not computed in int.
  r->pixels.assign(size_t(width) * height * info->bytes, 0);
  {
    // The record is entered once it is completely filled in, so a lookup cannot find a half-built
    // one.
    std::lock_guard lock(resources_mutex);
    resources.insert(r);
  }
  *resource = r;
  return cudaSuccess;
}

cudaError_t cudaGraphicsGLRegisterBuffer(cudaGraphicsResource_t*, unsigned int, unsigned int) {
  return set_error(cudaErrorNotSupported);
}

cudaError_t cudaGraphicsUnregisterResource(cudaGraphicsResource_t resource) {
  cudaGraphicsResource* r = find(resource);
  if (!r) return set_error(cudaErrorInvalidResourceHandle);
  {
    std::lock_guard lock(resources_mutex);
    resources.erase(r);
  }
  delete r;
  return cudaSuccess;
}

// The stream is validated but not waited on, and the texture's present contents are not read back
// into the buffer.
cudaError_t cudaGraphicsMapResources(int count, cudaGraphicsResource_t* list, cudaStream_t stream) {
  if (count <= 0 || !list) return set_error(cudaErrorInvalidValue);
  if (!resolve_stream(stream)) return set_error(cudaErrorInvalidResourceHandle);
  // Everything is checked before anything is marked, so a bad handle late in the list leaves the
  // earlier resources unmapped.
  for (int i = 0; i < count; ++i) {
    cudaGraphicsResource* r = find(list[i]);
    if (!r) return set_error(cudaErrorInvalidResourceHandle);
    if (r->mapped) return set_error(cudaErrorAlreadyMapped);
  }
  for (int i = 0; i < count; ++i) list[i]->mapped = true;
  return cudaSuccess;
}

// Checks the whole list first, as mapping does, so a failure uploads nothing. Only the given
// stream is drained: copies queued on a different one must be finished by the caller beforehand.
cudaError_t cudaGraphicsUnmapResources(int count, cudaGraphicsResource_t* list, cudaStream_t stream) {
  if (count <= 0 || !list) return set_error(cudaErrorInvalidValue);
  Stream* s = resolve_stream(stream);
  if (!s) return set_error(cudaErrorInvalidResourceHandle);
  for (int i = 0; i < count; ++i) {
    cudaGraphicsResource* r = find(list[i]);
    if (!r) return set_error(cudaErrorInvalidResourceHandle);
    if (!r->mapped) return set_error(cudaErrorNotMapped);
  }
  drain(s);  // the copies into the arrays come first
  for (int i = 0; i < count; ++i) {
    upload(list[i]);
    list[i]->mapped = false;
  }
  return cudaSuccess;
}

// The array is part of the record, so repeated calls give the same pointer. Only level 0 exists in
// the buffer, hence the zero index and level.
cudaError_t cudaGraphicsSubResourceGetMappedArray(cudaArray_t* array, cudaGraphicsResource_t resource,
                                                  unsigned int array_index, unsigned int mip_level) {
  if (!array) return set_error(cudaErrorInvalidValue);
  cudaGraphicsResource* r = find(resource);
  if (!r) return set_error(cudaErrorInvalidResourceHandle);
  if (!r->mapped) return set_error(cudaErrorNotMapped);
  if (array_index != 0 || mip_level != 0) return set_error(cudaErrorInvalidValue);
  *array = &r->array;
  return cudaSuccess;
}

// Offsets and width count bytes along a row, while h_offset and height count rows. The resource
// must be mapped when the copy is issued.
cudaError_t cudaMemcpy2DToArrayAsync(cudaArray_t dst, size_t w_offset, size_t h_offset, const void* src,
                                     size_t spitch, size_t width, size_t height, enum cudaMemcpyKind kind,
                                     cudaStream_t stream) {
  if (!dst) return set_error(cudaErrorInvalidValue);
  cudaGraphicsResource* r = find(dst->owner);
  if (!r || !r->mapped) return set_error(cudaErrorInvalidResourceHandle);
  const size_t row_bytes = size_t(r->width) * r->pixel_bytes;
  if (w_offset + width > row_bytes || h_offset + height > size_t(r->height)) return set_error(cudaErrorInvalidValue);
  if (kind != cudaMemcpyDeviceToDevice && kind != cudaMemcpyHostToDevice && kind != cudaMemcpyDefault) {
    return set_error(cudaErrorInvalidMemcpyDirection);
  }
  // For an RGBA8 texture 640 pixels wide, row_bytes is 2560, so w_offset 400 and h_offset 2 start
  // at byte 2 * 2560 + 400 = 5520.
  unsigned char* target = r->pixels.data() + h_offset * row_bytes + w_offset;
  // An empty copy succeeds before the pitch is looked at, so its spitch may be 0, but its offsets
  // must still lie within the array.
  if (width == 0 || height == 0) return cudaSuccess;
  if (width > spitch) return set_error(cudaErrorInvalidPitchValue);
  // The array's rows are host memory: the source side is checked as the kind says.
  const cudaMemcpyKind host_kind = kind == cudaMemcpyDeviceToDevice ? cudaMemcpyDeviceToHost
                                   : kind == cudaMemcpyHostToDevice ? cudaMemcpyHostToHost
                                                                    : cudaMemcpyDefault;
  return set_error(cudaMemcpy2DAsync(target, row_bytes, src, spitch, width, height, host_kind, stream));
}

// Queues the copy on the legacy stream and waits for that stream. If queuing fails, the error is
// returned without waiting.
cudaError_t cudaMemcpy2DToArray(cudaArray_t dst, size_t w_offset, size_t h_offset, const void* src, size_t spitch,
                                size_t width, size_t height, enum cudaMemcpyKind kind) {
  cudaError_t e = cudaMemcpy2DToArrayAsync(dst, w_offset, h_offset, src, spitch, width, height, kind, cudaStreamLegacy);
  if (e == cudaSuccess) cudaStreamSynchronize(cudaStreamLegacy);
  return e;
}

}  // extern "C"
