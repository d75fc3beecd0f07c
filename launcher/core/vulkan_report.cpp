/*
 * Probes the system Vulkan loader and reports what it finds as a JSON object. probeVulkan loads
 * the loader from fixed paths and resolves entry points through vkGetInstanceProcAddr. It creates
 * an instance at API 1.0 or 1.1, then describes each physical device through deviceObject. Every
 * early return goes through finish, so the object always carries available, devices and errors,
 * plus the loader and instance versions once they are known. The Instance guard destroys the
 * instance and unloads the library on each path, and listAll supplies the two-call count-and-fill
 * pattern for every enumeration.
 */
#include "core/hardware_report.hpp"

#include <QJsonArray>
#include <QLibrary>

#define VK_NO_PROTOTYPES
#include <vulkan/vulkan.h>

#include <cstring>
#include <vector>

namespace {

// Only the distribution's loader in its usual places: a loader reachable only
// through the library search path is not used.
const char* const LoaderPaths[] = {
    "/usr/lib/x86_64-linux-gnu/libvulkan.so.1",
    "/lib/x86_64-linux-gnu/libvulkan.so.1",
    "/usr/lib64/libvulkan.so.1",
    "/lib64/libvulkan.so.1",
    "/usr/lib/libvulkan.so.1",
    "/lib/libvulkan.so.1",
};

// Caps how often listAll restarts when a list grows between its count and fill calls; after that
// it gives up with VK_INCOMPLETE, which every caller treats as failure.
constexpr int MaxListRounds = 4;
// Highest instance API the probe requests; a newer loader is still capped to this.
constexpr quint32 VulkanVersion11 = VK_MAKE_API_VERSION(0, 1, 1, 0);

// Keeps the numeric VkResult, so error codes appear as negative integers, e.g. -3 for
// VK_ERROR_INITIALIZATION_FAILED.
QString vulkanError(const char* action, VkResult result) {
    return QStringLiteral("%1 failed (VkResult %2)").arg(QLatin1StringView(action)).arg(static_cast<int>(result));
}

// strnlen stops at capacity, so a name without a terminator is cut at the array end; device names
// are decoded as UTF-8, extension names as Latin-1.
QString fixedText(const char* text, std::size_t capacity, bool utf8) {
    const std::size_t length = strnlen(text, capacity);
    return utf8 ? QString::fromUtf8(text, static_cast<qsizetype>(length))
                : QString::fromLatin1(text, static_cast<qsizetype>(length));
}

// Count, size, fill; VK_INCOMPLETE starts over, at most four rounds.
template <typename T, typename Query>
VkResult listAll(std::vector<T>& items, Query query) {
    VkResult result = VK_INCOMPLETE;
    for (int round = 0; round < MaxListRounds; ++round) {
        uint32_t count = 0;
        result = query(&count, nullptr);
        // A failing count call ends the listing at once with its own code.
        if (result != VK_SUCCESS && result != VK_INCOMPLETE) return result;
        // Sized and value-initialized to the reported count, e.g. five empty entries for count 5,
        // before the fill call writes them.
        items.assign(count, T{});
        // The fill may report fewer items, which resize trims, or VK_INCOMPLETE when more appeared
        // meanwhile, which starts another round.
        result = query(&count, items.data());
        if (result == VK_SUCCESS) {
            items.resize(count);
            return result;
        }
        if (result != VK_INCOMPLETE) return result;
    }
    // Reached only after four VK_INCOMPLETE fills in a row.
    return result;
}

// Holds the loader and the instance; every way out of the probe passes here.
struct Instance {
    QLibrary library;
    VkInstance handle = VK_NULL_HANDLE;
    PFN_vkDestroyInstance destroy = nullptr;
    // The instance is destroyed before the library is unloaded, because destroy points into that
    // library; a null handle or pointer skips the destroy.
    ~Instance() {
        if (handle != VK_NULL_HANDLE && destroy != nullptr) destroy(handle, nullptr);
        if (library.isLoaded()) library.unload();
    }
};

// Instance-level entry points deviceObject needs; features2 stays null when no feature query was
// resolved, which deviceObject reports as unknown ray-tracing features.
struct InstanceCalls {
    PFN_vkEnumeratePhysicalDevices enumerateDevices = nullptr;
    PFN_vkGetPhysicalDeviceProperties properties = nullptr;
    PFN_vkGetPhysicalDeviceMemoryProperties memory = nullptr;
    PFN_vkEnumerateDeviceExtensionProperties deviceExtensions = nullptr;
    PFN_vkGetPhysicalDeviceFeatures2 features2 = nullptr;
};

// Describes one physical device: properties, total device-local memory, its extension names and
// ray-tracing features, with errors for this device kept in its own array.
QJsonObject deviceObject(VkPhysicalDevice device, const InstanceCalls& calls) {
    VkPhysicalDeviceProperties properties{};
    VkPhysicalDeviceMemoryProperties memory{};
    calls.properties(device, &properties);
    calls.memory(device, &memory);
    quint64 localBytes = 0;
    // Sums only device-local heaps, e.g. an 8 GiB device-local heap and a 16 GiB host heap give 8
    // GiB; the VK_MAX_MEMORY_HEAPS bound keeps the index inside the fixed heap array.
    for (uint32_t i = 0; i < memory.memoryHeapCount && i < VK_MAX_MEMORY_HEAPS; ++i)
        if (memory.memoryHeaps[i].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT) localBytes += memory.memoryHeaps[i].size;

    QJsonArray errors;
    QJsonArray extensionNames;
    QJsonObject features{{QStringLiteral("queryAvailable"), calls.features2 != nullptr}};
    std::vector<VkExtensionProperties> extensions;
    const VkResult listed = listAll(extensions, [&](uint32_t* count, VkExtensionProperties* items) {
        return calls.deviceExtensions(device, nullptr, count, items);
    });
    // Null marks a feature that could not be determined, while false means its extension is
    // absent.
    const QJsonValue unknown(QJsonValue::Null);
    // Without an extension list nothing is known, so all four feature keys are null.
    if (listed != VK_SUCCESS) {
        errors.append(vulkanError("vkEnumerateDeviceExtensionProperties", listed));
        for (const char* key : {"accelerationStructureExtension", "rayTracingPipelineExtension",
                                "accelerationStructure", "rayTracingPipeline"})
            features.insert(QLatin1StringView(key), unknown);
    } else {
        bool hasAcceleration = false;
        bool hasPipeline = false;
        for (const VkExtensionProperties& extension : extensions) {
            const QString name = fixedText(extension.extensionName, VK_MAX_EXTENSION_NAME_SIZE, false);
            hasAcceleration =
                hasAcceleration || name == QLatin1StringView(VK_KHR_ACCELERATION_STRUCTURE_EXTENSION_NAME);
            hasPipeline = hasPipeline || name == QLatin1StringView(VK_KHR_RAY_TRACING_PIPELINE_EXTENSION_NAME);
            extensionNames.append(name);
        }
        features.insert(QStringLiteral("accelerationStructureExtension"), hasAcceleration);
        features.insert(QStringLiteral("rayTracingPipelineExtension"), hasPipeline);
        // An absent extension settles its feature as false; a present one stays null until the
        // feature query fills it.
        QJsonValue acceleration = hasAcceleration ? unknown : QJsonValue(false);
        QJsonValue pipeline = hasPipeline ? unknown : QJsonValue(false);
        // Extensions present but no feature query: the features remain null and the reason is
        // recorded.
        if ((hasAcceleration || hasPipeline) && calls.features2 == nullptr) {
            errors.append(
                QStringLiteral("Extended Vulkan feature queries are unavailable; ray tracing features are unknown."));
        } else if (hasAcceleration || hasPipeline) {
            VkPhysicalDeviceAccelerationStructureFeaturesKHR accelerationFeatures{};
            accelerationFeatures.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ACCELERATION_STRUCTURE_FEATURES_KHR;
            VkPhysicalDeviceRayTracingPipelineFeaturesKHR pipelineFeatures{};
            pipelineFeatures.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_TRACING_PIPELINE_FEATURES_KHR;
            VkPhysicalDeviceFeatures2 query{};
            query.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2;
            // Chains only the structs whose extension is present, pipeline first and acceleration
            // after it; with only acceleration listed, query.pNext points straight at
            // accelerationFeatures.
            void** next = &query.pNext;
            if (hasPipeline) {
                *next = &pipelineFeatures;
                next = &pipelineFeatures.pNext;
            }
            if (hasAcceleration) *next = &accelerationFeatures;
            calls.features2(device, &query);
            if (hasAcceleration) acceleration = accelerationFeatures.accelerationStructure == VK_TRUE;
            if (hasPipeline) pipeline = pipelineFeatures.rayTracingPipeline == VK_TRUE;
        }
        features.insert(QStringLiteral("accelerationStructure"), acceleration);
        features.insert(QStringLiteral("rayTracingPipeline"), pipeline);
    }

    // Unsigned 32-bit values are widened to qint64 so the JSON numbers hold them exactly;
    // deviceType is the raw enum value.
    return QJsonObject{
        {QStringLiteral("name"), fixedText(properties.deviceName, VK_MAX_PHYSICAL_DEVICE_NAME_SIZE, true)},
        {QStringLiteral("apiVersion"), vulkanVersionText(properties.apiVersion)},
        {QStringLiteral("apiVersionRaw"), static_cast<qint64>(properties.apiVersion)},
        {QStringLiteral("driverVersionRaw"), static_cast<qint64>(properties.driverVersion)},
        {QStringLiteral("vendorId"), static_cast<qint64>(properties.vendorID)},
        {QStringLiteral("deviceId"), static_cast<qint64>(properties.deviceID)},
        {QStringLiteral("deviceType"), static_cast<int>(properties.deviceType)},
        {QStringLiteral("deviceLocalMemoryBytes"), static_cast<qint64>(localBytes)},
        {QStringLiteral("extensions"), extensionNames},
        {QStringLiteral("features"), features},
        {QStringLiteral("errors"), errors},
    };
}

}  // namespace

// Splits a packed Vulkan version into major (bits 22 to 28), minor (bits 12 to 21) and patch (bits
// 0 to 11), dropping the variant bits above; e.g. 1.3.250 packs as 4206842 and prints "1.3.250".
QString vulkanVersionText(quint32 packed) {
    return QStringLiteral("%1.%2.%3").arg((packed >> 22) & 0x7fU).arg((packed >> 12) & 0x3ffU).arg(packed & 0xfffU);
}

QJsonObject probeVulkan() {
    // Starts unavailable with an empty device list, so every early return reports that state.
    QJsonObject part{{QStringLiteral("available"), false}, {QStringLiteral("devices"), QJsonArray()}};
    QJsonArray errors;
    // Attaches the collected errors at the moment of return; each exit below returns through it.
    auto finish = [&] {
        part.insert(QStringLiteral("errors"), errors);
        return part;
    };

    // Declared before any Vulkan work so its destructor cleans up on every return below.
    Instance instance;
    // Tries the paths in order and keeps the first that loads; when none loads, errorString from
    // the last attempt goes into the error.
    for (const char* path : LoaderPaths) {
        instance.library.setFileName(QString::fromLatin1(path));
        if (instance.library.load()) break;
    }
    if (!instance.library.isLoaded()) {
        errors.append(QStringLiteral("System Vulkan loader libvulkan.so.1 is unavailable; install the distribution "
                                     "Vulkan loader and GPU Vulkan driver. %1")
                          .arg(instance.library.errorString()));
        return finish();
    }
    // Only these two symbols come straight from the library; everything else is resolved through
    // vkGetInstanceProcAddr, and the loader's vkDestroyInstance is kept as a fallback.
    auto getProc = reinterpret_cast<PFN_vkGetInstanceProcAddr>(instance.library.resolve("vkGetInstanceProcAddr"));
    auto loaderDestroy = reinterpret_cast<PFN_vkDestroyInstance>(instance.library.resolve("vkDestroyInstance"));
    if (getProc == nullptr || loaderDestroy == nullptr) {
        errors.append(
            QStringLiteral("System Vulkan loader lacks vkGetInstanceProcAddr or vkDestroyInstance; repair "
                           "the distribution Vulkan loader."));
        return finish();
    }
    // Global-level functions are resolved with a null instance.
    auto createInstance = reinterpret_cast<PFN_vkCreateInstance>(getProc(VK_NULL_HANDLE, "vkCreateInstance"));
    auto instanceExtensions = reinterpret_cast<PFN_vkEnumerateInstanceExtensionProperties>(
        getProc(VK_NULL_HANDLE, "vkEnumerateInstanceExtensionProperties"));
    if (createInstance == nullptr || instanceExtensions == nullptr) {
        errors.append(
            QStringLiteral("System Vulkan loader lacks vkCreateInstance or "
                           "vkEnumerateInstanceExtensionProperties; repair the distribution Vulkan loader."));
        return finish();
    }

    // A loader without vkEnumerateInstanceVersion is taken as 1.0.
    uint32_t loaderVersion = VK_MAKE_API_VERSION(0, 1, 0, 0);
    if (auto enumerateVersion =
            reinterpret_cast<PFN_vkEnumerateInstanceVersion>(getProc(VK_NULL_HANDLE, "vkEnumerateInstanceVersion"))) {
        const VkResult result = enumerateVersion(&loaderVersion);
        if (result != VK_SUCCESS) {
            errors.append(vulkanError("vkEnumerateInstanceVersion", result));
            return finish();
        }
    }
    // E.g. a 1.3 loader yields a 1.1 instance; a 1.0 loader yields 1.0.
    const uint32_t instanceVersion = std::min(loaderVersion, VulkanVersion11);
    part.insert(QStringLiteral("loaderApiVersion"), vulkanVersionText(loaderVersion));
    part.insert(QStringLiteral("instanceApiVersion"), vulkanVersionText(instanceVersion));

    std::vector<VkExtensionProperties> extensions;
    const VkResult listed = listAll(extensions, [&](uint32_t* count, VkExtensionProperties* items) {
        return instanceExtensions(nullptr, count, items);
    });
    // A failed instance-extension listing is reported but not fatal; clearing the list keeps the
    // properties2 extension from being enabled.
    if (listed != VK_SUCCESS) {
        errors.append(vulkanError("vkEnumerateInstanceExtensionProperties", listed));
        extensions.clear();
    }
    bool properties2 = false;
    const bool modernLoader = loaderVersion >= VulkanVersion11;
    std::vector<const char*> enabled;
    // Only a pre-1.1 loader needs VK_KHR_get_physical_device_properties2 enabled to reach the
    // features2 query; from 1.1 that query is core.
    if (!modernLoader) {
        for (const VkExtensionProperties& extension : extensions)
            if (std::strcmp(extension.extensionName, VK_KHR_GET_PHYSICAL_DEVICE_PROPERTIES_2_EXTENSION_NAME) == 0)
                properties2 = true;
        if (properties2) enabled.push_back(VK_KHR_GET_PHYSICAL_DEVICE_PROPERTIES_2_EXTENSION_NAME);
    }

    VkApplicationInfo application{};
    application.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    application.pApplicationName = "Dorsac Kestavo hardware probe";
    application.apiVersion = instanceVersion;
    VkInstanceCreateInfo create{};
    create.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    create.pApplicationInfo = &application;
    create.enabledExtensionCount = static_cast<uint32_t>(enabled.size());
    create.ppEnabledExtensionNames = enabled.data();
    const VkResult created = createInstance(&create, nullptr, &instance.handle);
    if (created != VK_SUCCESS) {
        // Reset so the guard never hands a handle from a failed creation to destroy.
        instance.handle = VK_NULL_HANDLE;
        errors.append(vulkanError("vkCreateInstance", created));
        return finish();
    }
    // The instance's own vkDestroyInstance is preferred; when it is missing, the loader export
    // takes its place so the guard still destroys the instance on this failing path.
    instance.destroy = reinterpret_cast<PFN_vkDestroyInstance>(getProc(instance.handle, "vkDestroyInstance"));
    if (instance.destroy == nullptr) {
        instance.destroy = loaderDestroy;
        errors.append(
            QStringLiteral("Vulkan instance lacks vkDestroyInstance; repair the distribution Vulkan loader."));
        return finish();
    }
    InstanceCalls calls;
    calls.enumerateDevices =
        reinterpret_cast<PFN_vkEnumeratePhysicalDevices>(getProc(instance.handle, "vkEnumeratePhysicalDevices"));
    calls.properties =
        reinterpret_cast<PFN_vkGetPhysicalDeviceProperties>(getProc(instance.handle, "vkGetPhysicalDeviceProperties"));
    calls.memory = reinterpret_cast<PFN_vkGetPhysicalDeviceMemoryProperties>(
        getProc(instance.handle, "vkGetPhysicalDeviceMemoryProperties"));
    calls.deviceExtensions = reinterpret_cast<PFN_vkEnumerateDeviceExtensionProperties>(
        getProc(instance.handle, "vkEnumerateDeviceExtensionProperties"));
    // features2 is not required here; without it only the ray-tracing features become unknown.
    if (calls.enumerateDevices == nullptr || calls.properties == nullptr || calls.memory == nullptr ||
        calls.deviceExtensions == nullptr) {
        errors.append(
            QStringLiteral("Vulkan instance lacks required physical-device query entry points; repair the "
                           "Vulkan loader and GPU Vulkan driver."));
        return finish();
    }
    // Core name on a 1.1 or newer loader, KHR alias when the extension was enabled; otherwise
    // features2 stays null.
    if (modernLoader)
        calls.features2 = reinterpret_cast<PFN_vkGetPhysicalDeviceFeatures2>(
            getProc(instance.handle, "vkGetPhysicalDeviceFeatures2"));
    else if (properties2)
        calls.features2 = reinterpret_cast<PFN_vkGetPhysicalDeviceFeatures2>(
            getProc(instance.handle, "vkGetPhysicalDeviceFeatures2KHR"));

    std::vector<VkPhysicalDevice> devices;
    const VkResult enumerated = listAll(devices, [&](uint32_t* count, VkPhysicalDevice* items) {
        return calls.enumerateDevices(instance.handle, count, items);
    });
    if (enumerated != VK_SUCCESS) {
        errors.append(vulkanError("vkEnumeratePhysicalDevices", enumerated));
        return finish();
    }
    // An empty list is a successful enumeration: it is reported and available stays false, but the
    // probe still completes.
    if (devices.empty())
        errors.append(
            QStringLiteral("No Vulkan physical devices were found; install or enable the GPU Vulkan driver."));
    part.insert(QStringLiteral("available"), !devices.empty());
    QJsonArray deviceObjects;
    for (VkPhysicalDevice device : devices) deviceObjects.append(deviceObject(device, calls));
    part.insert(QStringLiteral("devices"), deviceObjects);
    return finish();
}
