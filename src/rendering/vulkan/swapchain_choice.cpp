/*
 * Picks swapchain settings from what a surface reports: format, present mode, image count, extent
 * and composite alpha. The functions are independent and keep no state, and failures throw
 * VulkanUnavailableError.
 */
#include "rendering/vulkan/swapchain_choice.hpp"

#include "rendering/vulkan/vulkan_unavailable_error.hpp"

#include <algorithm>
#include <string>

namespace vrel::rendering {

namespace {

bool unorm8(VkFormat format) {
    return format == VK_FORMAT_B8G8R8A8_UNORM || format == VK_FORMAT_R8G8B8A8_UNORM;
}

}  // namespace

VkSurfaceFormatKHR choose_surface_format(std::span<const VkSurfaceFormatKHR> formats) {
    if (formats.empty()) throw VulkanUnavailableError("Surface has no image formats");
    for (const VkSurfaceFormatKHR& entry : formats)
        if (unorm8(entry.format) && entry.colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR) return entry;
    // With no sRGB UNORM8 match, the first entry is taken even if its colour space differs, as
    // long as its format is UNORM8. Otherwise the message lists every offered format as its
    // numeric value.
    VkSurfaceFormatKHR chosen = formats.front();
    if (formats.size() == 1 && chosen.format == VK_FORMAT_UNDEFINED)
        chosen = {VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR};
    if (!unorm8(chosen.format)) {
        std::string message = "Surface has no UNORM8 Original presentation format; available Vulkan formats:";
        for (const VkSurfaceFormatKHR& entry : formats) {
            message += ' ';
            message += std::to_string(entry.format);
        }
        throw VulkanUnavailableError(message);
    }
    return chosen;
}

VkPresentModeKHR choose_present_mode(std::span<const VkPresentModeKHR> modes, bool vsync) {
    // FIFO serves for vsync and as the last fallback, since Vulkan requires every surface to offer
    // it. Without vsync, mailbox is preferred over immediate.
    if (vsync) return VK_PRESENT_MODE_FIFO_KHR;
    const auto offered = [&](VkPresentModeKHR mode) {
        return std::find(modes.begin(), modes.end(), mode) != modes.end();
    };
    if (offered(VK_PRESENT_MODE_MAILBOX_KHR)) return VK_PRESENT_MODE_MAILBOX_KHR;
    if (offered(VK_PRESENT_MODE_IMMEDIATE_KHR)) return VK_PRESENT_MODE_IMMEDIATE_KHR;
    return VK_PRESENT_MODE_FIFO_KHR;
}

std::string_view present_mode_name(VkPresentModeKHR mode) {
    switch (mode) {
        case VK_PRESENT_MODE_MAILBOX_KHR:
            return "mailbox";
        case VK_PRESENT_MODE_IMMEDIATE_KHR:
            return "immediate";
        // Any mode other than mailbox and immediate is reported as fifo.
        default:
            return "fifo";
    }
}

std::uint32_t choose_image_count(const VkSurfaceCapabilitiesKHR& capabilities) {
    // Asks for one image above the minimum, capped by the maximum unless that is 0, which means no
    // limit. A minimum of 2 and maximum of 3 give 3, and a minimum of 3 and maximum of 3 also give
    // 3.
    const std::uint32_t count = capabilities.minImageCount + 1;
    return capabilities.maxImageCount != 0 ? std::min(count, capabilities.maxImageCount) : count;
}

VkExtent2D choose_extent(const VkSurfaceCapabilitiesKHR& capabilities, std::uint32_t window_width,
                         std::uint32_t window_height) {
    // A current width of 0xFFFFFFFF means the swapchain sets the size, so the window size is
    // clamped to the surface limits.
    if (capabilities.currentExtent.width != 0xFFFFFFFFu) return capabilities.currentExtent;
    return {std::clamp(window_width, capabilities.minImageExtent.width, capabilities.maxImageExtent.width),
            std::clamp(window_height, capabilities.minImageExtent.height, capabilities.maxImageExtent.height)};
}

VkCompositeAlphaFlagBitsKHR choose_composite_alpha(VkCompositeAlphaFlagsKHR supported) {
    // Takes the first supported mode in this order, and falls back to opaque if the mask is empty.
    for (const VkCompositeAlphaFlagBitsKHR mode :
         {VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR, VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR,
          VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR, VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR})
        if (supported & mode) return mode;
    return VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
}

}  // namespace vrel::rendering
