/*
 * Implements the compact cluster storage: each label slot is EMPTY, a SINGLE-tagged pixel index,
 * or an index into a record pool whose freed entries are reused. A single-pixel cluster is
 * promoted to a record only when a pixel is added to it or a cluster is linked onto it. Pixel
 * colours are read only by open and add_pixel; link and the queries use stored sums and opening
 * colours. Layer sums and enclosed chains sit in side maps keyed by the receiving label, and are
 * dropped when that slot is cleared or reopened.
 */
#include "trace/color_clusters/cluster_store.h"

#include <algorithm>
#include <cassert>
#include <utility>

namespace pictaro::trace {

// next_ gets one link per pixel, at four RGBA bytes a pixel; slot 0 and its opening colour exist
// from the start, so label 0 begins as a valid, empty index.
ClusterStore::ClusterStore(imaging::PixelVector<std::uint8_t> bytes, std::uint32_t width)
    : bytes_(std::move(bytes)),
      width_(width),
      next_(bytes_.size() / 4),
      slots_(1, EMPTY),
      opening_colors_(1) {}

ChannelSums ClusterStore::sums(std::uint32_t label) const {
  const std::uint32_t slot = slots_[label];
  ChannelSums out;
  if (slot == EMPTY) return out;
  // EMPTY also carries the SINGLE bit, so it must be tested first.
  if (slot & SINGLE) {
    out.add(opening_colors_[label]);
    return out;
  }
  const Record& r = records_[slot];
  out.r = r.r;
  out.g = r.g;
  out.b = r.b;
  out.a = r.a;
  out.count = r.area;
  return out;
}

PixelRect ClusterStore::bounds(std::uint32_t label) const {
  const std::uint32_t slot = slots_[label];
  if (slot == EMPTY) return PixelRect{};
  if (slot & SINGLE) {
    // Bounds exclude right and bottom: with width 4, pixel 10 is (2, 2) and gives {2, 2, 3, 3}.
    const GridPoint p = point_of(slot & ~SINGLE);
    return PixelRect{p.x, p.y, p.x + 1, p.y + 1};
  }
  return records_[slot].bounds;
}

PixelColor ClusterStore::mean(std::uint32_t label) const {
  const std::uint32_t slot = slots_[label];
  if (slot & SINGLE) return opening_colors_[label];
  // One test covers all four channels: their OR stays within 0xFFFFFFFF exactly when none has a
  // bit above bit 31.
  const Record& r = records_[slot];
  // 32-bit division is exact, and much quicker, while the sums fit; they do below 16.8
  // million pixels.
  if ((r.r | r.g | r.b | r.a) <= 0xFFFFFFFFu) {
    const auto n = r.area;
    return PixelColor{static_cast<std::uint8_t>(static_cast<std::uint32_t>(r.r) / n),
                      static_cast<std::uint8_t>(static_cast<std::uint32_t>(r.g) / n),
                      static_cast<std::uint8_t>(static_cast<std::uint32_t>(r.b) / n),
                      static_cast<std::uint8_t>(static_cast<std::uint32_t>(r.a) / n)};
  }
  return mean_color(sums(label));
}

ChannelSums ClusterStore::own_sums(std::uint32_t label) const {
  // Example: sums with r 1000 over 10 pixels, minus layered r 300 over 3, give own r 700 over 7.
  ChannelSums out = sums(label);
  const auto found = layered_sums_.find(label);
  if (found != layered_sums_.end()) {
    out.r -= found->second.r;
    out.g -= found->second.g;
    out.b -= found->second.b;
    out.a -= found->second.a;
    out.count -= found->second.count;
  }
  return out;
}

ColorCluster ClusterStore::cluster(std::uint32_t label) const {
  ColorCluster out;
  out.pixels.reserve(area(label));
  for_each_pixel(label, [&](std::uint32_t p) { out.pixels.push_back(p); });
  for_each_enclosed_pixel(label, [&](std::uint32_t p) { out.enclosed_pixels.push_back(p); });
  out.bounds = bounds(label);
  out.sums = sums(label);
  out.own_sums = own_sums(label);
  return out;
}

// add_pixel and link test for EMPTY before calling this, since EMPTY would pass here as a SINGLE
// slot.
ClusterStore::Record& ClusterStore::record_of(std::uint32_t label) {
  const std::uint32_t slot = slots_[label];
  if (!(slot & SINGLE)) return records_[slot];
  const std::uint32_t pixel = slot & ~SINGLE;
  Record fresh;
  fresh.head = pixel;
  fresh.tail = pixel;
  fresh.area = 1;
  const GridPoint p = point_of(pixel);
  fresh.bounds = PixelRect{p.x, p.y, p.x + 1, p.y + 1};
  const PixelColor c = opening_colors_[label];
  fresh.r = c.r;
  fresh.g = c.g;
  fresh.b = c.b;
  fresh.a = c.a;
  const std::uint32_t index = add_record(fresh);
  slots_[label] = index;
  return records_[index];
}

std::uint32_t ClusterStore::add_record(const Record& record) {
  // Freed indices are reused last-freed first, so the pool grows only when none is free.
  if (!free_records_.empty()) {
    const std::uint32_t index = free_records_.back();
    free_records_.pop_back();
    records_[index] = record;
    return index;
  }
  records_.push_back(record);
  return static_cast<std::uint32_t>(records_.size() - 1);
}

void ClusterStore::release(std::uint32_t slot) {
  // Empty and single-pixel slots own no record, so only real record indices enter the free list.
  if (slot != EMPTY && !(slot & SINGLE)) free_records_.push_back(slot);
}

ClusterStore::Chain ClusterStore::chain_of(std::uint32_t label) const {
  const std::uint32_t slot = slots_[label];
  if (slot == EMPTY) return Chain{0, 0};
  if (slot & SINGLE) return Chain{slot & ~SINGLE, 1};
  return Chain{records_[slot].head, records_[slot].area};
}

void ClusterStore::open(std::uint32_t label, std::uint32_t pixel) {
  // A label equal to slot_count() appends a slot; a smaller one is reused, after its record is
  // returned and its layer and enclosure entries are dropped.
  assert(label <= slots_.size());
  if (label == slots_.size()) {
    slots_.push_back(EMPTY);
    opening_colors_.emplace_back();
  } else {
    release(slots_[label]);
    layered_sums_.erase(label);
    enclosed_.erase(label);
  }
  // Pixel indices must stay below the SINGLE bit, or the tag would clash with them.
  slots_[label] = SINGLE | pixel;
  opening_colors_[label] = color_at(pixel);
  next_[pixel] = EMPTY;
}

void ClusterStore::add_pixel(std::uint32_t label, std::uint32_t pixel) {
  if (slots_[label] == EMPTY) {
    open(label, pixel);
    return;
  }
  Record& r = record_of(label);
  // Example: chain 5 → 9 taking pixel 12 sets next_[9] to 12, moves the tail to 12 and raises the
  // area to 3.
  next_[r.tail] = pixel;
  next_[pixel] = EMPTY;
  r.tail = pixel;
  r.area += 1;
  const GridPoint p = point_of(pixel);
  r.bounds.add_pixel(p.x, p.y);
  const PixelColor c = color_at(pixel);
  r.r += c.r;
  r.g += c.g;
  r.b += c.b;
  r.a += c.a;
}

void ClusterStore::link(std::uint32_t from, std::uint32_t to) {
  const std::uint32_t from_slot = slots_[from];
  if (from_slot == EMPTY) return;
  if (slots_[to] == EMPTY) {
    // Only an empty cluster is ever joined into an empty one; kept general all the same. `to`
    // becomes a copy of `from` that shares its chain: the same pixels in the same order, and
    // no pixel colour read (they may be released by now).
    layered_sums_.erase(to);
    enclosed_.erase(to);
    opening_colors_[to] = opening_colors_[from];
    // A record is duplicated rather than shared, so later growth of `to` leaves `from`'s record as
    // it was.
    slots_[to] = (from_slot & SINGLE) ? from_slot : add_record(Record(records_[from_slot]));
    return;
  }
  // Read `from` before record_of(to) may grow the record list.
  const Chain chain = chain_of(from);
  std::uint32_t tail;
  PixelRect from_bounds;
  ChannelSums from_sums;
  // A single-pixel `from` has no record: its tail is its head, and its sums come from its opening
  // colour.
  if (from_slot & SINGLE) {
    tail = chain.head;
    const GridPoint p = point_of(chain.head);
    from_bounds = PixelRect{p.x, p.y, p.x + 1, p.y + 1};
    from_sums.add(opening_colors_[from]);
  } else {
    const Record& f = records_[from_slot];
    tail = f.tail;
    from_bounds = f.bounds;
    from_sums = sums(from);
  }
  Record& t = record_of(to);
  // With `to` as 5 → 9 and `from` as 3 → 4, next_[9] becomes 3 and `to` walks 5, 9, 3, 4; `from`
  // keeps its head and area, so it still walks 3, 4.
  next_[t.tail] = chain.head;
  t.tail = tail;
  t.area += chain.area;
  t.bounds.unite(from_bounds);
  t.r += from_sums.r;
  t.g += from_sums.g;
  t.b += from_sums.b;
  t.a += from_sums.a;
}

void ClusterStore::release_colors_before(std::uint32_t pixel) {
  // Widening to size_t before multiplying by four keeps offsets past 4 GiB from wrapping.
  const std::size_t end = std::min(std::size_t{pixel} * 4, bytes_.size());
  // Example: with nothing released, pixel 500000 gives an end of 2000000, under the 4 MiB step, so
  // nothing is released; pixel 1100000 gives 4400000 and releases all of it.
  if (end < released_bytes_ + RELEASE_STEP) return;
  imaging::release_pages(bytes_.data() + released_bytes_, end - released_bytes_);
  released_bytes_ = end;
}

void ClusterStore::release_colors() {
  // From here on, open and add_pixel can no longer read colours.
  bytes_ = imaging::PixelVector<std::uint8_t>();
  released_bytes_ = 0;
}

void ClusterStore::clear(std::uint32_t label) {
  release(slots_[label]);
  slots_[label] = EMPTY;
  layered_sums_.erase(label);
  enclosed_.erase(label);
}

void ClusterStore::dissolve_layers(std::uint32_t from, std::uint32_t to) {
  const auto found = layered_sums_.find(from);
  if (found == layered_sums_.end()) return;
  // Copied before erase, which destroys the entry `found` refers to; operator[] starts `to` from
  // zero sums if it had none.
  const ChannelSums moved = found->second;
  layered_sums_.erase(found);
  layered_sums_[to] += moved;
}

void ClusterStore::add_layer(std::uint32_t layer, std::uint32_t to) {
  // The layer's full sums are added, including those of any layers it holds itself.
  layered_sums_[to] += sums(layer);
}

void ClusterStore::add_enclosed(std::uint32_t layer, std::uint32_t to) {
  // Only head and area are kept; chains grow only at their end, so those links still give this
  // layer's pixels after it is linked onward.
  enclosed_[to].push_back(chain_of(layer));
}

}  // namespace pictaro::trace
