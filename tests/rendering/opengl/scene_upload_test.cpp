// The scene upload's checks of outside data and its buffer sharing, on small
// hand-made scenes; and the matrix inverse the binding relies on.
#include "rendering/opengl/inspection_scene.hpp"
#include "support/exception_message.hpp"
#include "support/opengl/gl_test_context.hpp"

#include <gtest/gtest.h>

namespace {

using namespace vrel::rendering;
using vrel::rendering::opengl::InspectionScene;
using vrel::test::message_of;

// A scene of one triangle mesh and `batches` geometry records over it.
struct TriangleScene {
    std::vector<vrel::assets::Vertex> vertices = std::vector<vrel::assets::Vertex>(3);
    std::vector<std::uint32_t> indices{0, 1, 2};
    std::vector<std::array<float, 4>> tangents = std::vector<std::array<float, 4>>(3);
    RenderScene scene;

    explicit TriangleScene(std::size_t batches = 1) {
        for (std::size_t i = 0; i < batches; ++i) scene.batches.push_back(batch());
    }
    // Builds a record from the vectors' current data pointer and size. After a vector grows or
    // reallocates, the record must be rebuilt, as the "four indices" case does; otherwise the
    // batch keeps the old pointer and count.
    SceneBatch batch() {
        SceneBatch b;
        b.vertices = vertices.data();
        b.vertex_count = vertices.size();
        b.indices = indices.data();
        b.index_count = indices.size();
        return b;
    }
};

// Each case spoils a fresh one-triangle scene and expects construction to throw that exact
// message. The final check shows that the refusals leave no GL error behind.
TEST(SceneUpload, RefusesBrokenGeometry) {
    vrel::test::GlTestContext context;
    const struct {
        const char* name;
        void (*spoil)(TriangleScene&);
        const char* message;
    } cases[] = {
        {"no vertices", [](TriangleScene& t) { t.scene.batches[0].vertex_count = 0; },
         "Invalid original source mesh/attribute span"},
        {"four indices", [](TriangleScene& t) { t.indices.push_back(0), t.scene.batches[0] = t.batch(); },
         "Invalid original source mesh/attribute span"},
        {"tangents for two of three vertices",
         [](TriangleScene& t) {
             // Two tangents for three vertices: the tangent span is shorter than the vertex span.
             t.scene.batches[0].tangents = t.tangents.data();
             t.scene.batches[0].tangent_count = 2;
         },
         "Invalid original source mesh/attribute span"},
        {"index equal to the vertex count", [](TriangleScene& t) { t.indices[2] = 3; },
         "Source mesh index out of range"},
        {"instance beyond the meshes", [](TriangleScene& t) { t.scene.instances.emplace_back().batch = 1; },
         "Source scene instance mesh index out of range"},
        {"a texture listed twice",
         [](TriangleScene& t) {
             // A one-texel image with a GPU image to match its texture. Here only the double
             // listing of texture 0 is wrong, not a missing image.
             vrel::assets::GpuImage image;
             image.width = image.height = 1;
             image.storage = {255, 255, 255, 255};
             image.levels.push_back({1, 1, 0, 4, 4, 4});
             t.scene.textures.emplace_back();
             t.scene.gpu_images.push_back(image);
             t.scene.referenced_textures = {0, 0};
         },
         "Duplicate source GPU texture preparation reference"},
        {"a texture without its GPU image", [](TriangleScene& t) { t.scene.textures.emplace_back(); },
         "Source GPU image records must match scene texture identities"},
    };
    // A new scene for each case, so one case's spoiling never carries into the next.
    for (const auto& c : cases) {
        TriangleScene t;
        c.spoil(t);
        EXPECT_EQ(message_of([&] { InspectionScene(t.scene, context.gl(), nullptr); }), c.message) << c.name;
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(SceneUpload, SharesABufferPerSourceArrayAndCount) {
    vrel::test::GlTestContext context;
    // Two batches over the same vertex array with the same count of 3 share one buffer.
    TriangleScene shared(2);
    EXPECT_EQ(InspectionScene(shared.scene, context.gl(), nullptr).vertex_buffer_count(), 1u);

    // The same array with a different count is another buffer.
    TriangleScene counted(2);
    // Growing to four vertices may reallocate the vector, so both batches are rebuilt before batch
    // 1's count is cut to 3. The result is one pointer with counts 4 and 3, which gives two
    // buffers.
    counted.vertices.resize(4);
    counted.scene.batches[0] = counted.batch();
    counted.scene.batches[1] = counted.batch();
    counted.scene.batches[1].vertex_count = 3;
    EXPECT_EQ(InspectionScene(counted.scene, context.gl(), nullptr).vertex_buffer_count(), 2u);
}

TEST(QualityMatrixInverse, PivotsAndRefusals) {
    const std::array<float, 16> identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    EXPECT_EQ(opengl::quality_matrix_inverse(identity), identity);

    // Scale 2 and a translation (3, 4, 5); column-major.
    const std::array<float, 16> transform{2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 3, 4, 5, 1};
    // Undoing a scale of 2 takes 0.5 on the diagonal. The translation becomes -(3, 4, 5) / 2,
    // which is (-1.5, -2, -2.5).
    const std::array<float, 16> inverse{0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0.5f, 0, -1.5f, -2, -2.5f, 1};
    EXPECT_EQ(opengl::quality_matrix_inverse(transform), inverse);

    // A permutation needs row exchanges: the pivot is the largest entry of its column.
    const std::array<float, 16> swap_xy{0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // The first diagonal entry is zero, so elimination must exchange rows to find a pivot. The
    // swap is its own inverse.
    EXPECT_EQ(opengl::quality_matrix_inverse(swap_xy), swap_xy);

    std::array<float, 16> zero_column = identity;
    // A zero second diagonal entry leaves that column with no pivot, so the result tests false.
    zero_column[5] = 0.0f;
    EXPECT_FALSE(opengl::quality_matrix_inverse(zero_column));
    std::array<float, 16> not_finite = identity;
    // An infinite translation entry is refused as well, not carried into the inverse.
    not_finite[12] = std::numeric_limits<float>::infinity();
    EXPECT_FALSE(opengl::quality_matrix_inverse(not_finite));
}

}  // namespace
