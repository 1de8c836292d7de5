// The OpenGL check, apart from the others: only the window's code links OpenGL.
#include <GL/gl.h>

#include <cstdlib>

#include "CheckError.h"
#include "Log.h"

void check_gl_errors(unsigned (*next_error)(), const char* file, int line) {
    unsigned code = next_error();
    if (code == GL_NO_ERROR) {
        return;
    }
    while (code != GL_NO_ERROR) {
        LogLine() << "OpenGL error " << code << " at " << file << ":" << line;
        code = next_error();
    }
    std::exit(1);
}

void check_gl(const char* file, int line) {
    check_gl_errors([]() -> unsigned { return glGetError(); }, file, line);
}
