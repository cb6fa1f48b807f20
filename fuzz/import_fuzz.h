// The fuzz body of the three output parsers, driven through their importers' parse entry as the
// host drives it: the listing in a host stream (binary or text mode), a fresh grid as the target.
#pragma once

#include <cstddef>
#include <cstdint>

#include "indexing/programs/indexing_import.h"

namespace fuzz {

// The first byte chooses the mode (odd: binary, even: text) and stays part of the listing, so
// that a listing is its own seed. A first byte of 0xF8 or more opens a header instead: it keeps
// the mode bit, the next two bytes plan a host fault, and the listing follows.
void FuzzImport(const ImporterTraits& traits, const std::uint8_t* data, std::size_t size);

}  // namespace fuzz
