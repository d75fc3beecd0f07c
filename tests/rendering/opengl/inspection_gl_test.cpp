// The entry-point table, the error check and the shader compiler on a real
// llvmpipe context.
#include "rendering/opengl/inspection_gl.hpp"
#include "rendering/opengl/inspection_resources.hpp"
#include "rendering/opengl/inspection_shader.hpp"
#include "support/exception_message.hpp"
#include "support/opengl/gl_test_context.hpp"

#include <gtest/gtest.h>

namespace {

using namespace vrel::rendering::opengl;
using vrel::test::message_of;

TEST(InspectionGl, LoadsEveryEntryPointOfTheContext) {
    vrel::test::GlTestContext context;
    // InspectionGL is read as a packed array of function pointers, and count is its size divided
    // by a pointer's size. The static_assert makes any added or removed member fail to compile
    // until 45 is updated.
    const auto* members = reinterpret_cast<void* const*>(&context.gl());
    constexpr std::size_t count = sizeof(InspectionGL) / sizeof(void*);
    static_assert(count == 45);
    // Entry points are numbered from 1 in the failure message.
    for (std::size_t i = 0; i < count; ++i) EXPECT_NE(members[i], nullptr) << "entry point " << i + 1;
}

TEST(InspectionGl, CheckNamesTheStepAndTheFirstErrorCode) {
    vrel::test::GlTestContext context;
    EXPECT_NO_THROW(check_gl("Nothing pending"));
    glEnable(0x7fff);  // not a capability: GL_INVALID_ENUM
    // check_gl reports the step name and the first pending code in decimal; 1280 is
    // GL_INVALID_ENUM.
    EXPECT_EQ(message_of([] { check_gl("Query OpenGL viewport limits"); }),
              "Query OpenGL viewport limits: OpenGL error 1280");
    // The first check consumed the pending error, so a second check finds nothing.
    EXPECT_NO_THROW(check_gl("The flag was read once and cleared"));
}

TEST(InspectionGl, ShaderCompilesOrThrowsTheDriverLog) {
    vrel::test::GlTestContext context;
    auto& gl = context.gl();
    const GLuint shader =
        compile_inspection_shader(gl, GL_FRAGMENT_SHADER, "#version 120\nvoid main() { gl_FragColor = vec4(1.0); }\n");
    EXPECT_NE(shader, 0u);
    gl.glDeleteShader(shader);

    const std::string message = message_of(
        [&] { compile_inspection_shader(gl, GL_VERTEX_SHADER, "#version 120\nvoid main() { gl_Position = ; }\n"); });
    const std::string prefix = "Inspection shader compilation: ";
    // rfind with position 0 returns 0 only when the message starts with the prefix.
    ASSERT_EQ(message.rfind(prefix, 0), 0u) << message;
    EXPECT_GT(message.size(), prefix.size()) << "the driver's log is missing";
    // A failed compile must not leave an OpenGL error pending for the next step's check.
    EXPECT_NO_THROW(check_gl("Compile failures leave no OpenGL error"));
}

TEST(InspectionGl, ResourcesDeleteWhatTheyOwn) {
    vrel::test::GlTestContext context;
    auto& gl = context.gl();
    GLuint buffer = 0;
    GLuint texture = 0;
    GLuint program = 0;
    {
        InspectionResources resources(gl);
        // Each name is bound once so it becomes a real object, because glIsBuffer and glIsTexture
        // return false for names that were generated but never bound.
        gl.glGenBuffers(1, &buffer);
        gl.glBindBuffer(GL_ARRAY_BUFFER, buffer);
        gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glBindTexture(GL_TEXTURE_2D, 0);
        program = gl.glCreateProgram();
        resources.buffers = {buffer};
        // The texture list includes 0, so deleting the owned textures must tolerate a zero name.
        resources.textures = {0, texture};
        resources.program = program;
        ASSERT_TRUE(gl_function<PFNGLISBUFFERPROC>("glIsBuffer")(buffer));
    }
    // All three objects are gone once the resources go out of scope.
    EXPECT_FALSE(gl_function<PFNGLISBUFFERPROC>("glIsBuffer")(buffer));
    EXPECT_FALSE(glIsTexture(texture));
    EXPECT_FALSE(gl_function<PFNGLISPROGRAMPROC>("glIsProgram")(program));
    EXPECT_NO_THROW(check_gl("Deleting owned objects"));
}

}  // namespace
