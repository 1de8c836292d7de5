// Loading, compiling and linking shader files from the "shaders" folder beside the executable.
#include <glad/gl.h>
// glad first.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "CaptureLog.h"
#include "RenderTestSupport.h"
#include "Resources.h"
#include "ShaderProgram.h"

namespace render_test {
namespace {

// The window is there for its GL context, shared by the suite, while each test gets its own list
// of written files because gtest builds a new fixture object per test.
class ShaderProgramTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { window = std::make_unique<GLWindow>(16, 16); }
    static void TearDownTestSuite() { window.reset(); }
    // Runs after a failed assertion as well, so a test's shader files do not stay among the
    // shipped ones. Removing a path that does not exist is no error.
    void TearDown() override {
        for (const auto& path : written) std::filesystem::remove(path);
    }
    // Writes a shader file of this test into the folder the program reads.
    void write(const std::string& name, const std::string& text) {
        // The folder has to exist already, as an ofstream creates files but no directories.
        const auto path = executable_directory() / "shaders" / name;
        // The temporary stream is closed at the end of this statement, so the text is on file
        // before a test loads it.
        std::ofstream(path) << text;
        written.push_back(path);
    }
    static inline std::unique_ptr<GLWindow> window;
    std::vector<std::filesystem::path> written;
};

const char* const vertex_source =
    "#version 450 core\nlayout(location = 0) in vec2 p;\nvoid main() { gl_Position = vec4(p, 0.0, 1.0); }\n";
// tint feeds the output colour, which keeps it active; a linker may drop an unused uniform, and
// its location would then be -1.
const char* const fragment_source =
    "#version 450 core\nout vec4 c;\nuniform vec3 tint;\nvoid main() { c = vec4(tint, 1.0); }\n";

TEST_F(ShaderProgramTest, ProgramWithoutGeometryLinksFromTwoShaders) {
    write("test_two_vertex.glsl", vertex_source);
    write("test_two_fragment.glsl", fragment_source);
    ShaderProgram program;
    CaptureLog log;
    link_program(program, "test_two_vertex.glsl", "test_two_fragment.glsl");
    const std::string text = log.text();
    ASSERT_NE(program.program, 0u);
    // Room for more than the two expected, so that an extra attached shader shows up in the count.
    GLuint shaders[4] = {};
    GLsizei attached = 0;
    glGetAttachedShaders(program.program, 4, &attached, shaders);
    ASSERT_EQ(attached, 2);
    for (int i = 0; i < attached; ++i) {
        GLint deleted = GL_FALSE;
        // Deleting a shader that is still attached only flags it; GL frees it when it is detached
        // or its program goes.
        glGetShaderiv(shaders[i], GL_DELETE_STATUS, &deleted);
        EXPECT_EQ(deleted, GL_TRUE) << "deleted after the link, kept by the program alone";
    }
    EXPECT_GE(glGetUniformLocation(program.program, "tint"), 0);
    EXPECT_EQ(glGetUniformLocation(program.program, "not_declared"), -1);
    const std::string folder = (executable_directory() / "shaders").string();
    EXPECT_NE(text.find("read shader file \"" + folder + "/test_two_vertex.glsl\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("read shader file \"" + folder + "/test_two_fragment.glsl\"\n"), std::string::npos) << text;
    // With no geometry shader given, the log must not mention one.
    EXPECT_EQ(text.find("geometry"), std::string::npos) << text;
}

TEST_F(ShaderProgramTest, TheProgramsShippedWithTheWindowLink) {
    ShaderProgram image, arrows;
    EXPECT_NO_THROW(link_program(image, "image_vertex.glsl", "image_fragment.glsl"));
    EXPECT_NO_THROW(link_program(arrows, "arrows_vertex.glsl", "arrows_geometry.glsl", "arrows_fragment.glsl"));
    // A location of 0 or more means the uniform is active after linking. Renaming one in the
    // shader, or no longer using it there, fails here.
    for (const char* name : {"texture1", "window_transform", "zoom_transform", "color", "color_map", "display_range",
                             "dark_mode"})
        EXPECT_GE(glGetUniformLocation(image.program, name), 0) << name;
    for (const char* name : {"width_vectors", "downsample", "pixel_space_to_ndc", "window_transform", "shaft_width",
                             "display_scale", "display_range", "dark_mode"})
        EXPECT_GE(glGetUniformLocation(arrows.program, name), 0) << name;
}

TEST_F(ShaderProgramTest, CompileErrorsCarryTheInfoLogCutToTheBuffer) {
    // Hundreds of undeclared names: an info log far beyond 1024 characters.
    std::string broken = "#version 450 core\nvoid main() {\n";
    // Each line adds an error of its own, since every name is different.
    for (int i = 0; i < 300; ++i) broken += "  undeclared_value_" + std::to_string(i) + " = 1.0;\n";
    broken += "}\n";
    write("test_broken.glsl", broken);
    CaptureLog log;
    try {
        compile_shader("test_broken.glsl", GL_FRAGMENT_SHADER);
        ADD_FAILURE() << "a broken shader compiled";
    } catch (const std::runtime_error& error) {
        const std::string message = error.what();
        // A buffer of 1024 characters holds 1023 and the terminating null.
        EXPECT_EQ(message.size(), 1023u);
        // The cut takes the end of the log, so the first undeclared name is still in it.
        EXPECT_NE(message.find("undeclared_value_0"), std::string::npos) << message;
        const std::string text = log.text();
        // The logged text is the same cut message that the exception carries.
        EXPECT_NE(text.find("shader compile error " + message), std::string::npos);
    }
}

TEST_F(ShaderProgramTest, MissingFilesAndLinkErrorsAreReported) {
    CaptureLog log;
    EXPECT_THROW(compile_shader("no_such_shader.glsl", GL_VERTEX_SHADER), std::runtime_error);
    // A file that cannot be read is logged with the same prefix as a failed compilation.
    EXPECT_NE(log.text().find("shader compile error "), std::string::npos);

    // A fragment shader reading an input the vertex shader does not write fails at the link.
    write("test_link_vertex.glsl", vertex_source);
    // Each of the two shaders compiles on its own, so the error can come only from matching their
    // interfaces.
    write("test_link_fragment.glsl",
          "#version 450 core\nin vec3 never_written;\nout vec4 c;\nvoid main() { c = vec4(never_written, 1.0); }\n");
    ShaderProgram program;
    CaptureLog link_log;
    try {
        link_program(program, "test_link_vertex.glsl", "test_link_fragment.glsl");
        ADD_FAILURE() << "linked";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(link_log.text().find(std::string("shader link error ") + error.what()), std::string::npos);
        // With an empty message the search above would match the bare prefix, so this makes sure
        // that there is an info log behind it.
        EXPECT_GT(std::string(error.what()).size(), 0u);
    }
    EXPECT_NE(program.program, 0u) << "the handle keeps the program made before the link";
}

TEST_F(ShaderProgramTest, QuotesAndBackslashesInThePathAreEscapedInTheLog) {
    // The name on disk is test_"quoted"\name.glsl; the backslash is part of the file name, not a
    // folder separator.
    const std::string name = "test_\"quoted\"\\name.glsl";
    write(name, vertex_source);
    CaptureLog log;
    // The source comes back unchanged; escaping concerns only the path in the log.
    EXPECT_EQ(read_shader_file(name), vertex_source);
    const std::string text = log.text();
    // Unescaped, the expected text ends in test_\"quoted\"\\name.glsl", with a backslash before
    // each quote and backslash of the name. The folder is inserted as it is, so its path must hold
    // neither character.
    EXPECT_NE(text.find("read shader file \"" + (executable_directory() / "shaders").string() +
                        "/test_\\\"quoted\\\"\\\\name.glsl\""),
              std::string::npos)
        << text;
}

}  // namespace
}  // namespace render_test
