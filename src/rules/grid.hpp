#pragma once
// A width × height grid indexed (x, y) and stored in a console's row order (index y * width + x),
// so a grid of console cells can be written into a console row by row as blocks.
#include <algorithm>
#include <cstddef>
#include <memory>

template <class T>
class Grid {
 public:
  Grid() = default;
  Grid(int width, int height, const T& fill)
      : width_{width}, height_{height}, cells_{std::make_unique<T[]>(size_of(width, height))} {
    std::fill_n(cells_.get(), size(), fill);
  }
  Grid(const Grid& other) : Grid(other.width_, other.height_, T{}) {
    std::copy_n(other.cells_.get(), size(), cells_.get());
  }
  Grid& operator=(const Grid& other) {
    if (this != &other) *this = Grid(other);
    return *this;
  }
  Grid(Grid&&) noexcept = default;
  Grid& operator=(Grid&&) noexcept = default;

  int width() const { return width_; }
  int height() const { return height_; }
  std::size_t size() const { return size_of(width_, height_); }

  T& operator()(int x, int y) { return cells_[static_cast<std::size_t>(y) * width_ + x]; }
  const T& operator()(int x, int y) const { return cells_[static_cast<std::size_t>(y) * width_ + x]; }

  T* data() { return cells_.get(); }
  const T* data() const { return cells_.get(); }
  T* begin() { return cells_.get(); }
  T* end() { return cells_.get() + size(); }
  const T* begin() const { return cells_.get(); }
  const T* end() const { return cells_.get() + size(); }

  bool operator==(const Grid& other) const {
    return width_ == other.width_ && height_ == other.height_ && std::equal(begin(), end(), other.begin());
  }

 private:
  static std::size_t size_of(int width, int height) {
    return static_cast<std::size_t>(std::max(width, 0)) * static_cast<std::size_t>(std::max(height, 0));
  }
  int width_ = 0;
  int height_ = 0;
  std::unique_ptr<T[]> cells_;
};
