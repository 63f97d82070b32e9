// assetref: stable identifiers of assets, derived from their paths.
//
// An identifier names an asset (a body model, a skin texture, a garment) the same way on every run
// and machine, whatever folder the assets live in, so saved outfits and wardrobe screens can refer
// to it. It is a hash of the path relative to the asset root under a versioned prefix.
//
// Not here: any lookup from identifier back to path, or any cleaning of paths: two spellings of one
// file are two identifiers, so callers pass the path exactly as their data file wrote it.
#pragma once

#include <string>
#include <string_view>

namespace assetref {

// A stable asset identifier: exactly 16 lowercase hexadecimal digits.
using ID = std::string;

// The identifier of an asset path (relative to the asset root, taken byte for byte). Pure; no errors.
ID ForPath(std::string_view path);

}  // namespace assetref
