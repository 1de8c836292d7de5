/*
 * Turns GLSL files into a linked OpenGL program held by a ShaderProgram. link_program compiles
 * each stage through compile_shader, which fetches the text with read_shader_file, then attaches
 * and links the stages. Compile and link results both go through check_status, so a bad stage or a
 * failed link surfaces as an exception.
 */
#include "ShaderProgram.h"

#include <glad/gl.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "CheckError.h"
#include "Log.h"
#include "Resources.h"

namespace {

// The path as a quoted string with backslashes and double quotes escaped.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace

ShaderProgram::~ShaderProgram() {
    if (program != 0) glDeleteProgram(program);
}

std::string read_shader_file(const std::string& name) {
    const std::filesystem::path path = executable_directory() / "shaders" / name;
    LogLine() << "read shader file " << quoted(path.string());
    std::ifstream file(path, std::ios::binary);
    // A stream that failed to open makes the two iterators equal, which is how the empty text
    // comes about.
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

unsigned compile_shader(const std::string& name, unsigned type) {
    const std::string text = read_shader_file(name);
    const GLuint shader = CHECK_GL(glCreateShader(type));
    // The pointer refers into text, which has to live until glShaderSource has copied it. The null
    // length array makes OpenGL read up to the terminating zero.
    const char* source = text.c_str();
    CHECK_GL(glShaderSource(shader, 1, &source, nullptr));
    CHECK_GL(glCompileShader(shader));
    check_status(shader, GL_COMPILE_STATUS);
    return shader;
}

void link_program(ShaderProgram& program, const std::string& vertex, const std::string& geometry,
                  const std::string& fragment) {
    const GLuint vertex_shader = compile_shader(vertex, GL_VERTEX_SHADER);
    // OpenGL never hands out 0 as a shader name, so 0 can stand for "no geometry stage" below.
    const GLuint geometry_shader = geometry.empty() ? 0 : compile_shader(geometry, GL_GEOMETRY_SHADER);
    const GLuint fragment_shader = compile_shader(fragment, GL_FRAGMENT_SHADER);
    // Stored before linking, so the ShaderProgram's destructor deletes the program even when
    // check_status throws. The previous value is overwritten, so pass an object that holds no
    // program yet.
    program.program = CHECK_GL(glCreateProgram());
    CHECK_GL(glAttachShader(program.program, vertex_shader));
    if (geometry_shader != 0) CHECK_GL(glAttachShader(program.program, geometry_shader));
    CHECK_GL(glAttachShader(program.program, fragment_shader));
    CHECK_GL(glLinkProgram(program.program));
    check_status(program.program, GL_LINK_STATUS);
    // An attached shader is only marked for deletion here; it goes away together with the program.
    CHECK_GL(glDeleteShader(vertex_shader));
    if (geometry_shader != 0) CHECK_GL(glDeleteShader(geometry_shader));
    CHECK_GL(glDeleteShader(fragment_shader));
}

void link_program(ShaderProgram& program, const std::string& vertex, const std::string& fragment) {
    link_program(program, vertex, "", fragment);
}

void check_status(unsigned object, unsigned kind) {
    const bool shader = kind == GL_COMPILE_STATUS;
    // Starting at GL_FALSE makes a query that writes nothing count as a failure.
    GLint status = GL_FALSE;
    if (shader)
        CHECK_GL(glGetShaderiv(object, GL_COMPILE_STATUS, &status));
    else
        CHECK_GL(glGetProgramiv(object, GL_LINK_STATUS, &status));
    if (status == GL_TRUE) return;
    char info_log[1024] = {};
    if (shader)
        CHECK_GL(glGetShaderInfoLog(object, sizeof(info_log), nullptr, info_log));
    else
        CHECK_GL(glGetProgramInfoLog(object, sizeof(info_log), nullptr, info_log));
    LogLine() << (shader ? "shader compile error " : "shader link error ") << info_log;
    throw std::runtime_error(info_log);
}
