#pragma once
// Internal to the views module: large bitmaps to paint into (the window's picture, the buffers of translucent
// groups) whose memory is mapped in full when they are made. A page fresh from the system otherwise costs a fault
// on its first write, tens of microseconds each on a loaded machine, and a full-screen bitmap spans a thousand
// pages: mapping them in one call keeps a frame from paying for them one by one.
#include <sys/mman.h>

#include <QImage>

namespace views::detail {

// A width × height bitmap of a 32-bit format (RGB32 or ARGB32 premultiplied), all bytes zero (transparent in
// ARGB32; RGB32 wants a fill, as it keeps its unused byte at 0xff).
inline QImage populatedBitmap(int width, int height, QImage::Format format) {
  struct Mapping {
    void* address;
    std::size_t length;
  };
  const qsizetype bytesPerLine = qsizetype(width) * 4;
  const std::size_t length = std::size_t(bytesPerLine) * std::size_t(height);
  void* address = length ? mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE,
                                -1, 0)
                         : MAP_FAILED;
  if (address == MAP_FAILED) {
    QImage image(width, height, format);
    image.fill(0);
    return image;
  }
  return QImage(
      static_cast<uchar*>(address), width, height, bytesPerLine, format,
      [](void* info) {
        auto* mapping = static_cast<Mapping*>(info);
        munmap(mapping->address, mapping->length);
        delete mapping;
      },
      new Mapping{address, length});
}

}  // namespace views::detail
