// The renderer facade's scene preparation: a scene whose OpenGL copy cannot
// be built leaves the backend with the scene, composition and user-interface
// renderer it had.
#include "app/backend.hpp"
#include "support/exception_message.hpp"

#include <SDL3/SDL.h>
#include <SDL3/SDL_opengl.h>
#include <gtest/gtest.h>

namespace {

using vrel::test::message_of;

TEST(Backend, KeepsItsSceneWhenTheNextOneCannotBeBuilt) {
    ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
    {
        vrel::Settings settings;
        settings.width = 320;
        settings.height = 240;
        vrel::Backend backend(settings, vrel::BackendUse::game, vrel::BackendApply::no, vrel::VsyncCheck::lenient);
        vrel::rendering::RenderScene first;
        backend.initialize_scene(settings, first, vrel::BackendUse::game);
        ASSERT_NE(backend.scene, nullptr);
        const auto* gl = backend.gl.get();
        const auto* scene = backend.scene.get();
        const auto* composition = backend.composition.get();
        const auto* ui = backend.ui.get();
        ASSERT_NE(ui, nullptr);

        vrel::rendering::RenderScene broken;
        broken.batches.emplace_back();  // a geometry without vertices
        EXPECT_EQ(message_of([&] { backend.initialize_scene(settings, broken, vrel::BackendUse::game); }),
                  "Invalid original source mesh/attribute span");
        EXPECT_EQ(backend.gl.get(), gl);
        EXPECT_EQ(backend.scene.get(), scene);
        EXPECT_EQ(backend.composition.get(), composition);
        EXPECT_EQ(backend.ui.get(), ui);
        // The kept scene still draws its own snapshots through the kept table.
        vrel::rendering::FrameSnapshot snapshot;
        snapshot.scene = &first;
        EXPECT_EQ(message_of([&] { backend.scene->draw(snapshot); }), "no exception");
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

        // A scene that builds replaces them all.
        vrel::rendering::RenderScene second;
        backend.initialize_scene(settings, second, vrel::BackendUse::game);
        EXPECT_EQ(message_of([&] { backend.scene->draw(snapshot); }), "Source snapshot does not match uploaded scene");
        snapshot.scene = &second;
        EXPECT_EQ(message_of([&] { backend.scene->draw(snapshot); }), "no exception");
        EXPECT_NE(backend.ui, nullptr);
    }
    SDL_Quit();
}

}  // namespace
