// The stages of the synthetic game, laid into one application directory.
#include "support/synthetic/synthetic_game.hpp"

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

}  // namespace vrel::test::synthetic
