// The JSON forms of window facts that the window and web-view command groups answer with: positions
// {"x","y"} and sizes {"width","height"} in physical pixels, and monitors.
#pragma once

#include <optional>
#include <string>

#include "shell/backend/window_facts.hpp"
#include "shell/invoke.hpp"

namespace zorbel::shell {

Json position_json(const PhysicalPosition& position);
Json size_json(const PhysicalSize& size);
// {"name","size","position","workArea":{"position","size"},"scaleFactor"}; null for none.
Json monitor_json(const std::optional<MonitorFacts>& monitor);

// The label a window or web-view command names in its `label` argument; the caller's own when absent.
support::Expected<std::string, std::string> target_label(const Invoke& call, const std::string& own);

}  // namespace zorbel::shell
