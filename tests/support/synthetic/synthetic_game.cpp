// The stages of the synthetic game, laid into one application directory.
#include "support/synthetic/synthetic_game.hpp"

#include <fstream>
#include <stdexcept>

#include "support/synthetic/resource_placement.hpp"
#include "support/synthetic/ui_stage.hpp"
#include "support/synthetic/world_stage.hpp"

namespace vrel::test::synthetic {

std::vector<AppFile> application_files() {
    std::vector<Stage> stages;
    stages.push_back(world_stage(synthetic_world()));
    stages.push_back(ui_stage());
    return place_stages(stages);
}

void write_files(const std::filesystem::path& directory, const std::vector<AppFile>& files) {
    for (const auto& file : files) {
        const std::filesystem::path path = directory / file.path;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(file.bytes.data()), static_cast<std::streamsize>(file.bytes.size()));
        if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
    }
}

}  // namespace vrel::test::synthetic
