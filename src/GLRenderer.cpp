/*
 * Shows the newest frame of a stream with OpenGL, as a grey or colour-mapped image with optional
 * arrows on top. A worker in run() keeps replacing newest_frame, and frame_mutex guards that
 * exchange. The window thread calls take_newest_frame to fix current_frame, then draw_image, which
 * picks a layer, uploads it to a texture, draws it on a quad and adds the arrows. Image and arrows
 * share one zoom transform, so they stay aligned. The colour scale uses the same quad but needs no
 * frame.
 */
#include <glad/gl.h>
// glad first: no other GL header may come before it.
#include "GLRenderer.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <thread>
#include <utility>

#include "CheckError.h"
#include "DisplayTransformer.h"
#include "PinnedImageOwned.h"

namespace {

const uint32_t color_map_flag = 0x1;
// Has an effect only together with color_map_flag, because the range is set in the coloured branch
// alone.
const uint32_t fixed_range_flag = 0x100;
const uint32_t color_scale_rows = 1000;
const uint32_t default_image_side = 1000;

// The quad's NDC corners onto the rectangle (origin top left) of the framebuffer.
Mat3 rectangle_transform(Vec2 position, Vec2 size, Vec2 framebuffer_size) {
    // Read from right to left: NDC corners become 0..1 coordinates, those are placed in the
    // rectangle, and the result goes back to NDC.
    return uv_to_ndc() * rectangle(position, size, framebuffer_size) * ndc_to_uv();
}

bool has_area(Vec2 size) {
    // NaN already fails the comparisons; the isfinite tests keep out infinity.
    return size.x > 0.0f && size.y > 0.0f && std::isfinite(size.x) && std::isfinite(size.y);
}

// A set image of zero size counts as none.
const CudaImageOwned* sized(const std::shared_ptr<CudaImageOwned>& image) {
    return image && image->format.width > 0 && image->format.height > 0 ? image.get() : nullptr;
}

// Grey values of integer samples are scaled so that the sensor's largest value is white.
float grey_gain_of(const ImageFormat& format) {
    // A 12-bit sensor in U16 samples has max_value 4095, so its gain is 65535 / 4095, about
    // 16.004. Formats other than U8 and U16 leave full at 0 and get gain 1, as does a max_value of
    // 0 or one that already fills the sample.
    const uint32_t full = format.pixel_format == PixelFormat::U8 ? 255u : format.pixel_format == PixelFormat::U16 ? 65535u : 0u;
    if (full == 0 || format.max_value == 0 || format.max_value >= full) return 1.0f;
    return static_cast<float>(full) / static_cast<float>(format.max_value);
}

// A vertex array reading attribute 0 as `components` tightly packed floats from a new buffer.
void make_vertex_array(unsigned& array, unsigned& buffer, int components) {
    CHECK_GL(glCreateVertexArrays(1, &array));
    CHECK_GL(glCreateBuffers(1, &buffer));
    // The array refers to the buffer object, not to its contents, so the buffer can be filled
    // later and given a new size without setting up the array again. The stride is 8 bytes for 2
    // components and 12 for 3.
    CHECK_GL(glVertexArrayVertexBuffer(array, 0, buffer, 0, static_cast<GLsizei>(components * sizeof(float))));
    CHECK_GL(glVertexArrayAttribFormat(array, 0, components, GL_FLOAT, GL_FALSE, 0));
    CHECK_GL(glVertexArrayAttribBinding(array, 0, 0));
    CHECK_GL(glEnableVertexArrayAttrib(array, 0));
}

int location(GLuint program, const char* name) {
    // A name that is not an active uniform gives -1, which OpenGL accepts and ignores in the
    // glUniform calls.
    return CHECK_GL(glGetUniformLocation(program, name));
}

void set_matrix(int location, const Mat3& m) {
    // GL_FALSE passes the nine floats untransposed, so they have to be in column-major order.
    CHECK_GL(glUniformMatrix3fv(location, 1, GL_FALSE, m.data()));
}

}  // namespace

// Builds the GL objects, programs and uniform locations that the draw calls rely on, so an OpenGL
// context must be current on the calling thread.
GLRenderer::GLRenderer() : image_texture(GL_NEAREST), color_scale_texture(GL_NEAREST) {
    // Top left, bottom left, top right, bottom right. The indices below form two triangles that
    // share the edge from corner 1 to corner 2 and both run counter-clockwise.
    const float corners[] = {-1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f, -1.0f};
    const uint32_t indices[] = {0, 1, 2, 2, 1, 3};
    make_vertex_array(quad_vertex_array, quad_vertex_buffer, 2);
    CHECK_GL(glCreateBuffers(1, &quad_element_buffer));
    CHECK_GL(glNamedBufferData(quad_vertex_buffer, sizeof(corners), corners, GL_STATIC_DRAW));
    CHECK_GL(glNamedBufferData(quad_element_buffer, sizeof(indices), indices, GL_STATIC_DRAW));
    CHECK_GL(glVertexArrayElementBuffer(quad_vertex_array, quad_element_buffer));

    link_program(image_program, "image_vertex.glsl", "image_fragment.glsl");
    const GLuint image = image_program.program;
    CHECK_GL(glUseProgram(image));
    // The sampler stays on unit 0, where draw_textured_quad binds its texture. A program keeps its
    // uniform values, so setting this once is enough.
    CHECK_GL(glUniform1i(location(image, "texture1"), 0));
    image_uniforms.display_range = location(image, "display_range");
    image_uniforms.color = location(image, "color");
    image_uniforms.color_map = location(image, "color_map");
    image_uniforms.dark_mode = location(image, "dark_mode");
    image_uniforms.window_transform = location(image, "window_transform");
    image_uniforms.zoom_transform = location(image, "zoom_transform");
    image_uniforms.grey_gain = location(image, "grey_gain");

    make_vertex_array(points_vertex_array, points_vertex_buffer, 3);
    link_program(arrows_program, "arrows_vertex.glsl", "arrows_geometry.glsl", "arrows_fragment.glsl");
    const GLuint arrows = arrows_program.program;
    arrows_uniforms.width_vectors = location(arrows, "width_vectors");
    arrows_uniforms.downsample = location(arrows, "downsample");
    arrows_uniforms.pixel_space_to_ndc = location(arrows, "pixel_space_to_ndc");
    arrows_uniforms.window_transform = location(arrows, "window_transform");
    arrows_uniforms.shaft_width = location(arrows, "shaft_width");
    arrows_uniforms.display_scale = location(arrows, "display_scale");
    arrows_uniforms.display_range = location(arrows, "display_range");
    arrows_uniforms.dark_mode = location(arrows, "dark_mode");
    arrows_uniforms.cell_centre = location(arrows, "cell_centre");
    arrows_uniforms.framebuffer_size = location(arrows, "framebuffer_size");

    // One column of floats falling from 1 in the first row to 0 in the last. Dividing by rows - 1
    // makes both ends exact: row 999 gives 1 - 999/999 = 0.
    color_scale_image = std::make_shared<MallocImageOwned>(ImageFormat(1, color_scale_rows, PixelFormat::F32));
    auto* gradient = reinterpret_cast<float*>(color_scale_image->data);
    for (uint32_t i = 0; i < color_scale_rows; ++i)
        gradient[i] = 1.0f - static_cast<float>(i) / static_cast<float>(color_scale_rows - 1);
    color_scale_texture.upload(color_scale_image, CudaImageRef(), false);
    check_gl(__FILE__, __LINE__);
}

GLRenderer::~GLRenderer() {
    // The worker uses only the queue and newest_frame; it stops while they exist.
    stop_on_destroy();
    color_scale_image.reset();
    image_texture.release();
    color_scale_texture.release();
    {
        std::lock_guard lock(frame_mutex);
        newest_frame.reset();
    }
    // Deleting GL objects needs their context current, so the renderer must be destroyed before
    // the context is, on the thread that has it.
    glDeleteVertexArrays(1, &points_vertex_array);
    glDeleteBuffers(1, &points_vertex_buffer);
    glDeleteVertexArrays(1, &quad_vertex_array);
    glDeleteBuffers(1, &quad_vertex_buffer);
    glDeleteBuffers(1, &quad_element_buffer);
}

std::string GLRenderer::name() const {
    return "GLRenderer";
}

// Worker loop: ends on the empty end marker or once running is cleared. A frame the window has not
// picked up before the next one arrives is simply never shown.
void GLRenderer::run() {
    while (running.load()) {
        std::shared_ptr<OpticalFlowImage> frame = pop();
        if (!frame) break;
        std::shared_ptr<OpticalFlowImage> previous;
        {
            std::lock_guard lock(frame_mutex);
            previous = std::exchange(newest_frame, frame);
        }
        // The replaced frame's buffers go back to their pools outside the lock, so the window
        // thread never waits for that.
        previous.reset();
        // The frame is already published here, so the limit delays the next pop and not the
        // display of this frame.
        if (display_settings.limit_fps.load()) pace_frames();
        frame.reset();
    }
}

void GLRenderer::pace_frames() {
    float fps = display_settings.max_fps.load();
    // A rate typed as 0 or below (or not a number) would sleep forever; 1 is the slowest pace.
    if (!(fps >= 1.0f)) fps = 1.0f;
    // At 60 fps the period is about 16.7 ms; if 10 ms have passed since the last frame, the thread
    // sleeps for the remaining 6.7 ms. The first frame has no earlier time to measure from and
    // does not sleep.
    const auto period = std::chrono::nanoseconds(static_cast<int64_t>(1e9f / fps));
    if (has_last_frame_time) {
        const auto remaining = period - (std::chrono::steady_clock::now() - last_frame_time);
        if (remaining.count() > 0) std::this_thread::sleep_for(remaining);
    }
    // Read after the sleep, so the next period starts from here and a late frame is not made up
    // for by shorter gaps.
    last_frame_time = std::chrono::steady_clock::now();
    has_last_frame_time = true;
}

// Shares ownership of the newest frame with the worker, so the drawing code can use current_frame
// without the lock while newer frames arrive. It stays empty until the first frame, and without a
// new one the same frame is drawn again.
void GLRenderer::take_newest_frame() {
    std::lock_guard lock(frame_mutex);
    current_frame = newest_frame;
}

// Lets go of the flow input and raw vectors while the frames themselves stay on display. Both
// pointers may name the same frame, where the second reset does nothing. The drawing code reads
// raw_vecs without the lock, so this belongs on the drawing thread. Afterwards a frame without
// processed_vecs has no vector field left to show.
void GLRenderer::release_engine_buffers() {
    std::lock_guard lock(frame_mutex);
    for (OpticalFlowImage* frame : {newest_frame.get(), current_frame.get()}) {
        if (!frame) continue;
        frame->flow_input.reset();
        frame->raw_vecs.reset();
    }
}

// Taken from the processed image whichever field is displayed, so switching fields does not change
// the aspect. Without such an image, width and height both fall back to 1000.
uint32_t GLRenderer::image_width() const {
    const CudaImageOwned* image = current_frame ? sized(current_frame->processed_image) : nullptr;
    return image ? image->format.width : default_image_side;
}

uint32_t GLRenderer::image_height() const {
    const CudaImageOwned* image = current_frame ? sized(current_frame->processed_image) : nullptr;
    return image ? image->format.height : default_image_side;
}

Mat3 GLRenderer::compute_zoom_transform(float view_width, float view_height) const {
    const auto w = static_cast<float>(image_width());
    const auto h = static_cast<float>(image_height());
    // An empty view (a collapsed window) keeps the image's own aspect rather than dividing
    // by zero; a zoom that is not a positive number counts as 1.
    const Mat3 fit = has_area({view_width, view_height}) ? aspect_fit(view_width, view_height, w, h) : identity();
    const float zoom = display_settings.zoom > 0.0f && std::isfinite(display_settings.zoom) ? display_settings.zoom : 1.0f;
    // Maps view positions to image positions, which is why zoom divides: zoom 2 scales by 0.5, so
    // the view covers half the image in each direction. From right to left, the aspect fit comes
    // first, then the zoom, then the pan.
    return translate(-display_settings.pan_x, -display_settings.pan_y) * scale(1.0f / zoom) * fit;
}

// Goes through 0..1 coordinates: for a 640x480 image the NDC centre (0, 0) becomes (0.5, 0.5) and
// then pixel (320, 240).
Mat3 GLRenderer::ndc_to_pixel_transform() const {
    return scale(static_cast<float>(image_width()), static_cast<float>(image_height())) * ndc_to_uv();
}

void GLRenderer::draw_textured_quad(const TextureManager& texture, const Mat3& window_transform,
                                    const Mat3& zoom_transform, uint32_t flags) {
    CHECK_GL(glUseProgram(image_program.program));
    CHECK_GL(glBindTextureUnit(0, texture.texture));
    const bool color = (flags & color_map_flag) != 0;
    CHECK_GL(glUniform1ui(image_uniforms.color, color ? 1u : 0u));
    if (color) {
        CHECK_GL(glUniform1ui(image_uniforms.color_map, static_cast<GLuint>(display_settings.color_map)));
        // The colour scale's own values span 0..1, so it shows the whole map whatever range the
        // user has set for the image.
        if (flags & fixed_range_flag)
            CHECK_GL(glUniform2f(image_uniforms.display_range, 0.0f, 1.0f));
        else
            CHECK_GL(glUniform2f(image_uniforms.display_range, display_settings.display_range[0],
                                 display_settings.display_range[1]));
    }
    CHECK_GL(glUniform1ui(image_uniforms.dark_mode, display_settings.theme == 0 ? 1u : 0u));
    CHECK_GL(glUniform1f(image_uniforms.grey_gain, grey_gain));
    set_matrix(image_uniforms.window_transform, window_transform);
    set_matrix(image_uniforms.zoom_transform, zoom_transform);
    CHECK_GL(glBindVertexArray(quad_vertex_array));
    // The null pointer is an offset of 0 into the element buffer attached to the vertex array.
    CHECK_GL(glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_INT, nullptr));
    check_gl(__FILE__, __LINE__);
}

// Chooses what the quad shows. A layer whose present is still false means there is nothing to
// draw, which is a normal result for a frame that lacks the chosen data.
GLRenderer::Layer GLRenderer::image_layer(const OpticalFlowImage& frame) const {
    Layer layer;
    const auto option = static_cast<DisplayOption>(display_settings.scalar_field);
    if (option == DisplayOption::InputImage) {
        // The device copy wins over the host image when both exist, and the gain below comes from
        // the format of the one that is used.
        if (const CudaImageOwned* raw = sized(frame.raw_image)) {
            layer.device_image = CudaImageRef(*raw);
            layer.on_device = true;
        }
        layer.host_image = frame.host_image;
        layer.present = layer.on_device || layer.host_image;
        const ImageFormat* format = layer.on_device ? &layer.device_image.format
                                    : layer.host_image ? &layer.host_image->format
                                                       : nullptr;
        if (format) layer.grey_gain = grey_gain_of(*format);
        return layer;
    }
    if (option == DisplayOption::PreprocessedImage) {
        if (const CudaImageOwned* processed = sized(frame.processed_image)) {
            layer.device_image = CudaImageRef(*processed);
            layer.on_device = layer.present = true;
            layer.grey_gain = grey_gain_of(processed->format);
        }
        return layer;
    }
    if (option != DisplayOption::Vorticity && option != DisplayOption::U && option != DisplayOption::V &&
        option != DisplayOption::VelocityMagnitude)
        return layer;

    CudaImageRef vectors;
    std::shared_ptr<CudaImageOwned> converted;
    // Processed vectors come first, raw ones are the fallback. Raw S16x2 vectors are converted
    // before use, F16x2 ones are taken as they are, and any other raw format throws.
    if (frame.processed_vecs) {
        vectors = CudaImageRef(frame.processed_vecs);
    } else if (frame.raw_vecs) {
        const CudaImageRef vectors_eng_ref = frame.raw_vecs->image_ref();
        if (vectors_eng_ref.format.pixel_format == PixelFormat::S16x2) {
            converted = raw_vectors_to_half(vectors_eng_ref);
            vectors = CudaImageRef(converted);
        } else if (vectors_eng_ref.format.pixel_format == PixelFormat::F16x2) {
            vectors = vectors_eng_ref;
        } else {
            throw std::runtime_error("unknown vectors_eng_ref pixel format " +
                                     std::to_string(static_cast<uint32_t>(vectors_eng_ref.format.pixel_format)));
        }
    } else {
        return layer;
    }
    if (vectors.format.width == 0 || vectors.format.height == 0) return layer;
    switch (option) {
        case DisplayOption::Vorticity: {
            // Without an image the field's own grid is the pixel grid.
            const CudaImageOwned* processed = sized(frame.processed_image);
            const uint32_t width = processed ? processed->format.width : vectors.format.width;
            layer.keep = vorticity(static_cast<int32_t>(width), vectors);
            break;
        }
        case DisplayOption::U: layer.keep = velocity_u(1.0f, vectors); break;
        case DisplayOption::V: layer.keep = velocity_v(1.0f, vectors); break;
        default: layer.keep = velocity_magnitude(1.0f, vectors); break;
    }
    // The layer carries keep along with the reference, so the computed image is still there when
    // draw_image uploads it.
    layer.device_image = CudaImageRef(layer.keep);
    layer.on_device = layer.present = true;
    layer.flags = color_map_flag;
    return layer;
}

// Draws current_frame into the given rectangle, so take_newest_frame has to come first. Without a
// layer the quad is skipped, but the arrows can still be drawn.
void GLRenderer::draw_image(Vec2 position, Vec2 size, Vec2 framebuffer_size) {
    const std::shared_ptr<OpticalFlowImage> frame = current_frame;
    if (!frame) return;
    // A collapsed or minimised window has nothing to draw into.
    if (!has_area(size) || !has_area(framebuffer_size)) return;
    monitor.start();
    CHECK_GL(glViewport(0, 0, static_cast<GLsizei>(framebuffer_size.x), static_cast<GLsizei>(framebuffer_size.y)));
    const Mat3 window_transform = rectangle_transform(position, size, framebuffer_size);
    const Mat3 zoom_transform = compute_zoom_transform(size.x, size.y);

    uint64_t amount = 0;
    Layer layer;
    try {
        layer = image_layer(*frame);
    } catch (...) {
        monitor.stop(0);  // the next draw starts afresh
        throw;
    }
    if (layer.present) {
        image_texture.upload(layer.host_image, layer.device_image, layer.on_device);
        // draw_textured_quad reads the gain from this member. It goes back to 1 after the draw so
        // that the colour scale is not scaled by the last image's gain.
        grey_gain = layer.grey_gain;
        draw_textured_quad(image_texture, window_transform, zoom_transform, layer.flags);
        grey_gain = 1.0f;
        amount = static_cast<uint64_t>(image_texture.width) * image_texture.height;
    }
    // Drawn after the quad so that the arrows lie on top. Raw vectors alone give no arrows,
    // although they can give a colour-mapped field.
    if (display_settings.show_vectors && frame->processed_vecs)
        draw_arrows(*frame, window_transform, zoom_transform, framebuffer_size);
    check_gl(__FILE__, __LINE__);
    monitor.stop(amount);
}

// Thins the field on the GPU, brings the points to host memory and uploads them as vertices, one
// per arrow.
void GLRenderer::draw_arrows(const OpticalFlowImage& frame, const Mat3& window_transform, const Mat3& zoom_transform,
                             Vec2 framebuffer_size) {
    const CudaImageRef vectors(frame.processed_vecs);
    const uint32_t field_width = vectors.format.width, field_height = vectors.format.height;
    // Also guarantees the clamp below an upper bound of at least 1. For a 256x128 field, a setting
    // of 200 becomes 128.
    if (field_width == 0 || field_height == 0) return;
    // 0 counts as 1; a factor beyond the field would leave no arrow row or column, so the
    // field's smaller side is the largest factor.
    const uint32_t factor = std::clamp(display_settings.vector_downsample, 1u, std::min(field_width, field_height));

    vector_convert_monitor.start(vectors.stream);
    const std::shared_ptr<CudaImageOwned> gpu_float3_vecs = vectors_for_display(factor, vectors);
    vector_convert_monitor.stop(vectors.format.pixel_count(), vectors.stream);
    vector_download_monitor.start(gpu_float3_vecs->stream);
    const std::shared_ptr<PinnedImageOwned> points = CudaImageRef(gpu_float3_vecs).download_async();
    vector_download_monitor.stop(gpu_float3_vecs->format.pixel_count(), gpu_float3_vecs->stream);
    // The points may be read only after this wait, because the download was merely queued on the
    // stream. The monitors are synced after it too, when the work they time has finished.
    CHECK_CUDA(cudaStreamSynchronize(gpu_float3_vecs->stream));
    vector_convert_monitor.sync();
    vector_download_monitor.sync();

    const uint32_t w = points->format.width, h = points->format.height;
    // Three packed floats per point. The cast comes first so that the whole product is computed in
    // pointer width. The storage is replaced on each draw, so the grid may change size between
    // frames.
    CHECK_GL(glNamedBufferData(points_vertex_buffer, static_cast<GLsizeiptr>(w) * h * 3 * sizeof(float), points->data,
                               GL_DYNAMIC_DRAW));
    // Image pixels per point: the nearest whole ratio of the image width to the point grid.
    const CudaImageOwned* image = sized(frame.raw_image) ? sized(frame.raw_image) : sized(frame.processed_image);
    const uint32_t image_columns = image ? image->format.width : field_width;
    vectors_width = w;
    vectors_height = h;
    // Adding w / 2 rounds to the nearest whole number: 1000 columns over 15 points give (1000 + 7)
    // / 15 = 67, where plain division gives 66. The lower limit of 1 covers a grid much wider than
    // the image.
    vectors_downsample = std::max((image_columns + w / 2) / w, 1u);
    const float d = static_cast<float>(vectors_downsample);
    // From right to left: pixels to 0..1, then to NDC, then through the inverse zoom, since
    // zoom_transform leads from view to image and arrows need the opposite way. With w = 64 and d
    // = 16, pixel column 512 becomes 0.5.
    const Mat3 pixel_space_to_ndc = inverse(zoom_transform) * uv_to_ndc() *
                                    scale(1.0f / (static_cast<float>(w) * d), 1.0f / (static_cast<float>(h) * d));
    // The sampled vector sits at the centre of its own cell, not of the point's whole block.
    const float cell_pixels = static_cast<float>(image_columns) / static_cast<float>(field_width);

    CHECK_GL(glEnable(GL_MULTISAMPLE));
    CHECK_GL(glUseProgram(arrows_program.program));
    CHECK_GL(glUniform1ui(arrows_uniforms.width_vectors, w));
    CHECK_GL(glUniform1ui(arrows_uniforms.downsample, vectors_downsample));
    CHECK_GL(glUniform1f(arrows_uniforms.shaft_width, d / 20.0f));
    CHECK_GL(glUniform1f(arrows_uniforms.display_scale, display_settings.vector_scale));
    CHECK_GL(glUniform1ui(arrows_uniforms.dark_mode, display_settings.theme == 0 ? 1u : 0u));
    CHECK_GL(glUniform2f(arrows_uniforms.display_range, display_settings.display_range[0], display_settings.display_range[1]));
    // For a 1024-pixel image over a 256-column field a cell is 4 pixels wide and its centre lies
    // at 2, even when thinning by 4 makes each point's block 16 pixels wide.
    CHECK_GL(glUniform1f(arrows_uniforms.cell_centre, 0.5f * cell_pixels));
    CHECK_GL(glUniform2f(arrows_uniforms.framebuffer_size, framebuffer_size.x, framebuffer_size.y));
    set_matrix(arrows_uniforms.pixel_space_to_ndc, pixel_space_to_ndc);
    set_matrix(arrows_uniforms.window_transform, window_transform);
    // Arrows carry their smooth edges in alpha.
    const GLboolean blending = glIsEnabled(GL_BLEND);
    CHECK_GL(glEnable(GL_BLEND));
    // Alpha has its own factors so that an opaque target stays opaque: an edge of alpha 0.25 over
    // 1 gives 0.25 + 0.75 = 1. With the colour factors it would drop to 0.0625 + 0.75 = 0.8125.
    CHECK_GL(glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA));
    CHECK_GL(glBindVertexArray(points_vertex_array));
    CHECK_GL(glDrawArrays(GL_POINTS, 0, static_cast<GLsizei>(w * h)));
    // Blending is switched off again only if it was off before, so a caller that had it on keeps
    // it.
    if (!blending) CHECK_GL(glDisable(GL_BLEND));
}

// The identity zoom keeps the scale in place while the image is panned or zoomed.
void GLRenderer::draw_color_scale(Vec2 position, Vec2 size, Vec2 framebuffer_size) {
    if (!has_area(size) || !has_area(framebuffer_size)) return;
    CHECK_GL(glViewport(0, 0, static_cast<GLsizei>(framebuffer_size.x), static_cast<GLsizei>(framebuffer_size.y)));
    draw_textured_quad(color_scale_texture, rectangle_transform(position, size, framebuffer_size), identity(),
                       color_map_flag | fixed_range_flag);
}
