#pragma once

#include <string>

// One linked OpenGL program built from shader files in the "shaders" folder beside the
// executable. Main thread, OpenGL context current.
class ShaderProgram {
public:
    ShaderProgram() = default;
    // Deletes the program when there is one.
    ~ShaderProgram();
    ShaderProgram(const ShaderProgram&) = delete;
    ShaderProgram& operator=(const ShaderProgram&) = delete;

    unsigned program = 0;  // 0: none
};

// The whole text of executable directory / "shaders" / name; a file that cannot be read gives
// an empty text, which the compiler then rejects with its own message.
std::string read_shader_file(const std::string& name);
// Compiles one stage (GL_VERTEX_SHADER, ...) and returns the shader name.
unsigned compile_shader(const std::string& name, unsigned type);
// Compiles, attaches and links the stages into a new program stored in program.program; an
// empty geometry name leaves that stage out.
void link_program(ShaderProgram& program, const std::string& vertex, const std::string& geometry,
                  const std::string& fragment);
void link_program(ShaderProgram& program, const std::string& vertex, const std::string& fragment);
// kind GL_COMPILE_STATUS tests a shader, anything else a program's GL_LINK_STATUS. A failure
// logs "shader compile error " / "shader link error " with the info log (cut to 1023
// characters) and throws std::runtime_error with the info log alone.
void check_status(unsigned object, unsigned kind);
