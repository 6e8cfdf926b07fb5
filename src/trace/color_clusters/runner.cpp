/*
 * Runs one colour-clustering pass: build_clusters refuses a bad shift, wraps the layer and
 * enclosure rules as predicates for a ClusterBuilder, steps the builder while watching the
 * control, and returns what the builder finishes with.
 */
#include "trace/color_clusters/runner.h"

#include <algorithm>
#include <string>

#include <utility>

namespace pictaro::trace {

bool keeps_own_layer(const ClusterBuilder& builder, std::uint32_t label,
                     std::span<const NeighbourDiff> neighbours, const LayerRule& rule) {
  const std::uint64_t area = builder.area(label);
  // Both bounds are exclusive: with a minimum of 4 and a maximum of 100, an area of 4 or 100 is
  // refused and 5 is kept.
  if (!(rule.layer_min_area < area && area < rule.layer_max_area)) return false;
  // The contrast test is cheap; the boundary count walks the cluster, so it goes last.
  if (!(neighbours.front().distance > rule.layer_contrast)) return false;
  // A minimum of zero skips the boundary walk entirely.
  return rule.layer_min_area == 0 || builder.boundary_pixel_count(label) < area;
}

bool is_enclosed(std::span<const NeighbourDiff> neighbours, std::uint64_t limit) {
  return neighbours.size() <= limit;
}

pictaro::Result<ClusterContainer> build_clusters(ClusterRunSettings settings) {
  if (settings.is_same_color_a >= 8) return pictaro::fail("assertion failed: is_same_color_a < 8");
  const LayerRule rule{settings.layer_min_area, settings.layer_max_area, settings.layer_contrast};
  const std::uint64_t limit = settings.enclosed_neighbour_limit;
  ClusterPredicates predicates{
      ColorMatch{settings.is_same_color_a, settings.same_color_tolerance}, &color_distance,
      [rule](const ClusterBuilder& builder, std::uint32_t label,
             std::span<const NeighbourDiff> neighbours) {
        return keeps_own_layer(builder, label, neighbours, rule);
      },
      [limit](const ClusterBuilder&, std::uint32_t, std::span<const NeighbourDiff> neighbours) {
        return is_enclosed(neighbours, limit);
      }};
  ClusterBuilder builder(std::move(settings.image), settings.join_diagonals,
                         settings.pixels_per_step, settings.transparent_key, std::move(predicates));
  JobControl* control = settings.control;
  enter_stage(control, JobStage::clustering);
  // The scan is the first half of the stage, the merge by area groups the second.
  const std::uint64_t pixels = std::uint64_t{builder.width()} * builder.height();
  // step returns true once the run is complete; without a control the loop just steps to the end.
  while (!builder.step()) {
    if (control == nullptr) continue;
    if (control->cancelled()) return pictaro::fail(std::string(STOPPED_MESSAGE));
    if (builder.phase() == 1) {
      // The scan fills the first half, because its cursor is counted against twice the pixel
      // total.
      control->report(builder.phase_cursor(), 2 * pixels);
    } else if (builder.phase() == 2) {
      const std::uint64_t groups = std::max<std::uint64_t>(builder.area_group_count(), 1);
      // The merge counts on from the halfway mark to the end; the group count is at least 1, so
      // the total never becomes zero.
      control->report(groups + builder.phase_cursor(), 2 * groups);
    }
  }
  return std::move(builder).finish();
}

}  // namespace pictaro::trace
