/*
 * Converts window and monitor facts to the JSON the window and web-view groups answer with, and
 * picks the label a command targets; every conversion is a plain field copy with no rounding or
 * unit change.
 */
#include "shell/core/window_json.hpp"

#include "support/json_read.hpp"

namespace zorbel::shell {

Json position_json(const PhysicalPosition& position) { return {{"x", position.x}, {"y", position.y}}; }

Json size_json(const PhysicalSize& size) { return {{"width", size.width}, {"height", size.height}}; }

// An empty optional becomes JSON null, so current_monitor and monitor_from_point answer null when
// the back end knows no monitor.
Json monitor_json(const std::optional<MonitorFacts>& monitor) {
    if (!monitor) return nullptr;
    return {{"name", monitor->name},
            {"size", size_json(monitor->size)},
            {"position", position_json(monitor->position)},
            {"workArea", {{"position", position_json(monitor->work_position)}, {"size", size_json(monitor->work_size)}}},
            {"scaleFactor", monitor->scale_factor}};
}

// optional_arg treats a null label like an absent one, so both fall back to `own`; a label that is
// not a string fails with the "invalid args `label`" text instead.
support::Expected<std::string, std::string> target_label(const Invoke& call, const std::string& own) {
    auto label = call.optional_arg("label", support::read_string);
    if (!label) return support::unexpected(std::move(label).error());
    return label->value_or(own);
}

}  // namespace zorbel::shell
