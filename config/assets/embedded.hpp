// The asset table compiled into the program: the front end's output folder, or the small page shell
// of config/assets/shell-page/ while that folder does not exist.
#pragma once

#include "shell/assets/asset_table.hpp"

namespace zorbel::config {

const shell::assets::AssetTableData& embedded_assets();

}  // namespace zorbel::config
