// The packages' two pictures, drawn here as pixel maps in the sixteen colours
// of the standard VGA palette: the palette glyph (a chip with a K on it, 24 x
// 24) and the main icon (the same chip at 32 x 32). `korlix_resgen draw`
// writes them as the .bmp and .ico files kept in the source tree.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace korlix::resgen {

// The standard 16-colour palette, 0x00RRGGBB, in the usual index order.
extern const std::array<std::uint32_t, 16> kVgaPalette;

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> colours;  // palette indices, top row first
  std::vector<bool> transparent;      // per pixel, same order
};

Picture palette_glyph();
Picture main_icon();

// A BMP file: 4 bits per pixel, the VGA palette as a 16-entry table, BI_RGB.
// Transparent pixels take the background colour (the glyph's lower left
// pixel, by which the palette knows its transparent colour).
std::vector<std::uint8_t> encode_bmp(const Picture& picture);
// An ICO file with one 16-colour image; transparent pixels are masked out.
std::vector<std::uint8_t> encode_ico(const Picture& picture);

}  // namespace korlix::resgen
