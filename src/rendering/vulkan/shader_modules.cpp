/*
 * Loads SPIR-V shader files from shader_directory into word vectors and turns them into Vulkan
 * shader modules on request. read_shader_modules must run first: it fills shader_code in the same
 * order as shader_names, and shader looks a name up by that shared index.
 */
#include "rendering/vulkan/vulkan_errors.hpp"
#include "rendering/vulkan/vulkan_scene_impl.hpp"

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>

namespace vrel::rendering {

namespace {

constexpr std::uintmax_t max_module_bytes = 33'554'432;

std::vector<std::uint32_t> read_module(const std::filesystem::path& path) {
    std::error_code error;
    if (!std::filesystem::exists(path, error)) throw std::runtime_error("Cannot load Vulkan shader " + path.string());
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error) throw std::runtime_error("Cannot read SPIR-V shader");
    // SPIR-V is a stream of 32-bit words, so an empty file, one over the size cap, or one whose
    // size is not a multiple of 4 bytes is rejected before reading.
    if (size < 1 || size > max_module_bytes || size % 4 != 0) throw std::runtime_error("Invalid SPIR-V shader");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("Cannot load Vulkan shader " + path.string());
    std::vector<std::uint32_t> words(static_cast<std::size_t>(size / 4));
    if (!in.read(reinterpret_cast<char*>(words.data()), static_cast<std::streamsize>(size)))
        throw std::runtime_error("Cannot read SPIR-V shader");
    return words;
}

}  // namespace

void VulkanScene::Impl::read_shader_modules() {
    for (std::size_t i = 0; i < shader_names.size(); ++i)
        shader_code[i] = read_module(shader_directory / std::string(shader_names[i]));
}

// Builds a new module on every call, and the caller owns it. An unknown name throws.
VkShaderModule VulkanScene::Impl::shader(std::string_view name) {
    for (std::size_t i = 0; i < shader_names.size(); ++i) {
        if (shader_names[i] != name) continue;
        VkShaderModuleCreateInfo info{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
        info.codeSize = shader_code[i].size() * 4;
        info.pCode = shader_code[i].data();
        VkShaderModule module = VK_NULL_HANDLE;
        check(vrel_active_vulkan_dispatch->vkCreateShaderModule(device, &info, nullptr, &module),
              "create shader module");
        return module;
    }
    throw std::runtime_error("Unknown native Vulkan shader");
}

}  // namespace vrel::rendering
