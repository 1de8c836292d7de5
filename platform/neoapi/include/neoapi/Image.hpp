/*
 * Wraps a shared, read-only pixel buffer, so copying an image copies only a reference; without a
 * buffer the image is empty and its getters answer zero or null.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace NeoAPI {

// An image from the camera; copies share the pixel data.
class Image {
 public:
  struct Data {
    std::uint64_t id = 0;
    std::size_t width = 0;
    std::size_t height = 0;
    std::vector<std::uint8_t> pixels;  // 8-bit grey, rows packed
  };

  Image() = default;
  explicit Image(std::shared_ptr<const Data> data) : data_(std::move(data)) {}
  Image(const Image&) = default;
  Image& operator=(const Image&) = default;

  bool IsEmpty() const { return !data_; }
  std::size_t GetWidth() const { return data_ ? data_->width : 0; }
  std::size_t GetHeight() const { return data_ ? data_->height : 0; }
  std::size_t GetSize() const { return data_ ? data_->pixels.size() : 0; }
  std::uint64_t GetImageID() const { return data_ ? data_->id : 0; }
  // The pointer stays valid only while some copy of the image holds the data, and a write through
  // it shows in all copies.
  void* GetImageData() const {
    return data_ ? const_cast<std::uint8_t*>(data_->pixels.data()) : nullptr;
  }

 private:
  std::shared_ptr<const Data> data_;
};

}  // namespace NeoAPI
