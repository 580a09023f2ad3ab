/*
 * Maps each slot to its message name through one table indexed by the enum's value, and maps a
 * name back by searching that same table, so both directions agree.
 */
#include "texture_slot.hpp"

namespace tarvo {
namespace {

constexpr std::array<std::string_view, TEXTURE_SLOTS.size()> kSlotNames{"diffuse", "specular", "lightmap", "colormask"};

}  // namespace

std::string_view texture_slot_name(TextureSlot slot) { return kSlotNames[static_cast<std::size_t>(slot)]; }

std::optional<TextureSlot> texture_slot_from_name(std::string_view name) {
  for (TextureSlot slot : TEXTURE_SLOTS)
    if (texture_slot_name(slot) == name) return slot;
  return std::nullopt;
}

bool texture_slot_uses_bc7(TextureSlot slot) { return slot == TextureSlot::colormask; }

}  // namespace tarvo
