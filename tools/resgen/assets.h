// The picture files kept in the source tree, read back and cut into the
// resources they become: a bitmap resource is the BMP file without its file
// header; an icon file becomes one RT_ICON per image and an RT_GROUP_ICON
// directory that names them by number.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace korlix::resgen {

struct AssetFile {
  std::filesystem::path path;
  std::vector<std::uint8_t> bytes;
};

// Throws std::runtime_error when the file cannot be read.
AssetFile read_asset(const std::filesystem::path& path);

// Throws std::runtime_error when the file is no BMP file.
std::span<const std::uint8_t> bitmap_resource_data(const AssetFile& bmp);

struct IconImage {
  std::uint16_t id = 0;
  std::span<const std::uint8_t> bytes;
};

struct IconResources {
  std::vector<std::uint8_t> group;
  std::vector<IconImage> images;
};

// The images are numbered from `first_id` on. Throws std::runtime_error when
// the file is no icon file.
IconResources split_icon(const AssetFile& ico, std::uint16_t first_id);

}  // namespace korlix::resgen
