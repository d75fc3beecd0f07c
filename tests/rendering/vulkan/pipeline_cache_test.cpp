// The pipeline cache file: identity, validated load and atomic save, on files
// this test writes with the cache's own writer or edits byte by byte.

#include "rendering/vulkan/pipeline_cache.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace vrel::rendering::pipeline_cache {
namespace {

namespace fs = std::filesystem;

// Six copies of one five-word module for prepare. spans() builds the views on each call, so
// editing words before the next prepared() changes what prepare sees, which the identity test
// relies on.
struct Modules {
    std::vector<std::uint32_t> words{0x07230203, 0x00010600, 0, 8, 0};
    std::array<std::span<const std::uint32_t>, 6> spans() const {
        std::array<std::span<const std::uint32_t>, 6> all;
        all.fill(words);
        return all;
    }
};

// Fixed device identity. payload copies these same vendor, device and UUID values into its header,
// which is what lets a saved file load back; the UUID bytes are 0 to 15.
VkPhysicalDeviceProperties device() {
    VkPhysicalDeviceProperties properties{};
    properties.vendorID = 0x10005;
    properties.deviceID = 7;
    properties.driverVersion = 3;
    for (std::uint8_t i = 0; i < VK_UUID_SIZE; ++i) properties.pipelineCacheUUID[i] = i;
    return properties;
}

// A driver payload: the version-one header of the device, then some bytes.
std::vector<std::uint8_t> payload(const VkPhysicalDeviceProperties& properties, std::size_t extra = 16) {
    // Follows Vulkan's version-one pipeline cache header: header size 32, version 1, vendor ID and
    // device ID in bytes 0 to 15, then the 16-byte UUID in bytes 16 to 31. The rest stays 0xAB,
    // and with the default extra the payload is 48 bytes.
    std::vector<std::uint8_t> bytes(32 + extra, 0xAB);
    const std::uint32_t words[4] = {32, 1, properties.vendorID, properties.deviceID};
    std::memcpy(bytes.data(), words, sizeof(words));
    std::memcpy(bytes.data() + 16, properties.pipelineCacheUUID, VK_UUID_SIZE);
    return bytes;
}

class PipelineCacheFile : public ::testing::Test {
protected:
    // Points the cache base at a fresh temporary directory before each test, so prepare resolves
    // paths under base.
    void SetUp() override { ::setenv("XDG_CACHE_HOME", base.path().c_str(), 1); }

    Prepared prepared() const { return prepare(device(), modules.spans()); }
    std::string bytes_of(const fs::path& path) const { return test::read_file(path); }
    void rewrite(const fs::path& path, const std::string& bytes) const {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    }

    test::TempDir base{"vkcache"};
    Modules modules;
};

TEST_F(PipelineCacheFile, SavedFileIsPrivateAndLoadsBack) {
    const Prepared identity = prepared();
    ASSERT_EQ(identity.status, Status::ready);
    char name[32];
    // The file name is the 64-bit key as 16 zero-padded lowercase hex digits plus .vkcache, inside
    // dorsac-kestavo under XDG_CACHE_HOME.
    std::snprintf(name, sizeof(name), "%016llx.vkcache", static_cast<unsigned long long>(identity.key));
    EXPECT_EQ(identity.path, base.path() / "dorsac-kestavo" / name);
    // Preparing writes nothing, so a load before any save reports missing.
    EXPECT_EQ(load(identity).status, Status::missing);

    const auto data = payload(device());
    EXPECT_EQ(save(identity, data).status, Status::saved);
    struct stat info {};
    ASSERT_EQ(::stat(identity.path.c_str(), &info), 0);
    // The file is owner read/write only and its directory owner-only; the directory test shows
    // load and save depend on the directory keeping that mode.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(identity.path.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    const std::string file = bytes_of(identity.path);
    EXPECT_EQ(file.substr(0, 8), "VRVKPC01");
    // A 40-byte header beginning with the eight-character magic, then the payload unchanged: 40 +
    // 48 = 88 bytes here.
    EXPECT_EQ(file.size(), 40u + data.size());
    const Loaded loaded = load(identity);
    EXPECT_EQ(loaded.status, Status::loaded);
    EXPECT_EQ(loaded.bytes, data);
    // Nothing but the cache file is left in the directory.
    EXPECT_EQ(std::distance(fs::directory_iterator(identity.path.parent_path()), fs::directory_iterator{}), 1);
}

TEST_F(PipelineCacheFile, IdentityDependsOnModulesDeviceAndBase) {
    const Prepared first = prepared();
    modules.words.push_back(1);
    EXPECT_NE(prepared().key, first.key);

    Modules short_module;
    short_module.words.resize(4);
    EXPECT_EQ(prepare(device(), short_module.spans()).status, Status::malformed);
    Modules foreign;
    foreign.words[0] = 0x12345678;
    const Prepared refused = prepare(device(), foreign.spans());
    EXPECT_EQ(refused.status, Status::malformed);
    EXPECT_TRUE(refused.path.empty());

    test::TempDir home("vkhome");
    ::setenv("XDG_CACHE_HOME", "relative/cache", 1);
    ::setenv("HOME", home.path().c_str(), 1);
    EXPECT_EQ(prepared().path.parent_path(), home.path() / ".cache" / "dorsac-kestavo");
    ::unsetenv("HOME");
    const Prepared disabled = prepared();
    EXPECT_EQ(disabled.status, Status::disabled);
    EXPECT_EQ(load(disabled).status, Status::disabled);
    EXPECT_EQ(save(disabled, payload(device())).status, Status::disabled);
}

TEST_F(PipelineCacheFile, DamagedOrForeignFilesAreRefusedByStatus) {
    const Prepared identity = prepared();
    ASSERT_EQ(save(identity, payload(device())).status, Status::saved);
    // good is the byte image of a valid file; each case changes one thing, and offset 40 + n
    // addresses byte n of the driver payload.
    const std::string good = bytes_of(identity.path);

    struct Case {
        const char* name;
        std::string bytes;
        Status status;
        std::string_view detail;
    };
    std::string other_key = good;
    // Byte 16 lies inside the cache's own 40-byte header, in the field this case treats as the
    // key; the mismatch is reported as incompatible, not malformed.
    other_key[16] ^= 1;
    std::string version_two = good;
    // Payload byte 4 is the first byte of the driver header's version word, which is 1 in a good
    // file on a little-endian host.
    version_two[40 + 4] = 2;
    std::string bad_hash = good;
    // Changing the last payload byte leaves every header field intact, so only the payload hash
    // check can catch it.
    bad_hash.back() ^= 1;
    std::string bad_magic = good;
    bad_magic[0] = 'X';
    std::string other_device = good;
    // Payload byte 12 starts the driver header's device ID, so this file claims another device.
    other_device[40 + 12] ^= 1;
    const Case cases[] = {
        {"39 bytes", good.substr(0, 39), Status::malformed, {}},
        {"one byte more", good + "x", Status::malformed, {}},
        {"another key", other_key, Status::incompatible, {}},
        {"header version 2", version_two, Status::incompatible,
         "Vulkan pipeline cache header version is not supported"},
        {"another device", other_device, Status::incompatible, "Vulkan pipeline cache device or UUID does not match"},
        {"payload hash", bad_hash, Status::malformed, {}},
        {"magic", bad_magic, Status::malformed, {}},
    };
    // Every refusal also has to leave bytes empty, so no data comes back with a failure status;
    // only the two driver-header checks set detail.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rewrite(identity.path, c.bytes);
        const Loaded loaded = load(identity);
        EXPECT_EQ(loaded.status, c.status);
        EXPECT_EQ(loaded.detail, c.detail);
        EXPECT_TRUE(loaded.bytes.empty());
    }
    rewrite(identity.path, good);
    // truncate grows the file with zeros to 2^25 + 1 bytes; getting too_large rather than
    // malformed shows the size check comes before the header and hash checks.
    ASSERT_EQ(::truncate(identity.path.c_str(), 33554433), 0);
    EXPECT_EQ(load(identity).status, Status::too_large);
}

TEST_F(PipelineCacheFile, DirectoryOpenToOthersIsRefused) {
    const Prepared identity = prepared();
    ASSERT_EQ(save(identity, payload(device())).status, Status::saved);
    // Only the directory is widened to 0755; the file itself keeps 0600, yet load and save both
    // fail with EACCES.
    ASSERT_EQ(::chmod(identity.path.parent_path().c_str(), 0755), 0);
    const Loaded loaded = load(identity);
    EXPECT_EQ(loaded.status, Status::io_error);
    EXPECT_EQ(loaded.error, std::error_code(EACCES, std::generic_category()));
    const Outcome saved = save(identity, payload(device()));
    EXPECT_EQ(saved.status, Status::io_error);
    EXPECT_EQ(saved.error, std::error_code(EACCES, std::generic_category()));
}

TEST_F(PipelineCacheFile, SaveChecksThePayloadAndGivesUpAfter64TakenNames) {
    const Prepared identity = prepared();
    EXPECT_EQ(save(identity, std::vector<std::uint8_t>(20)).detail,
              "Vulkan pipeline cache data is shorter than the required 32-byte header");
    std::vector<std::uint8_t> wrong = payload(device());
    // Setting the driver header version to 2 makes save refuse the payload with the same
    // incompatible status load gives.
    wrong[4] = 2;
    EXPECT_EQ(save(identity, wrong).status, Status::incompatible);

    // Every temporary name this process can try next is taken.
    fs::create_directories(identity.path.parent_path());
    // Owner-only permissions first, otherwise save would stop at the directory check with EACCES
    // instead of reaching the name search.
    fs::permissions(identity.path.parent_path(), fs::perms::owner_all);
    const std::string file = identity.path.filename().string();
    // Names follow the pattern dot, file name, process ID, serial, which this test expects save to
    // use for its temporary file; 200 serials exceed the 64 attempts in the test name.
    for (int serial = 0; serial < 200; ++serial)
        test::write_file(identity.path.parent_path() /
                             ("." + file + "." + std::to_string(::getpid()) + "." + std::to_string(serial)),
                         "");
    const Outcome outcome = save(identity, payload(device()));
    EXPECT_EQ(outcome.status, Status::io_error);
    EXPECT_EQ(outcome.error, std::error_code(EEXIST, std::generic_category()));
    // After giving up with EEXIST, save has not created the target file.
    EXPECT_FALSE(fs::exists(identity.path));
}

TEST(PipelineCacheNames, StatusNames) {
    EXPECT_EQ(status_name(Status::ready), "ready");
    EXPECT_EQ(status_name(Status::io_error), "io_error");
    // A value outside the enumerators maps to unknown.
    EXPECT_EQ(status_name(static_cast<Status>(42)), "unknown");
}

}  // namespace
}  // namespace vrel::rendering::pipeline_cache
